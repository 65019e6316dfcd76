#pragma once

// The formats the export writes: comma-separated values, plain text, PDF, HTML and the shared
// vault file.
enum class TjxmExportFormat
{
    efCSV,
    efText,
    efPDF,
    efHTML,
    efDB
};

// Which accounts an export takes: every account of the vault, those of the category (or view,
// or security check) selected in the tree, or those of the rows selected in the grid.
enum class TjxmExportMode
{
    jxmemAll,
    jxmemGroup,
    jxmemSelected
};
