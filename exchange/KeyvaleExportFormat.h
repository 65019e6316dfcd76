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
