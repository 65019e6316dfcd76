#pragma once

// Copying a large value (an attachment) from one database to another in pieces, through the
// engine's incremental blob I/O, so that no more than one piece is ever held in memory.

#include "KeyvaleSqlite.h"

#include <QByteArray>

struct sqlite3_blob;

// The size of one piece of a blob copy.
inline constexpr qint64 KeyvaleBlobPieceSize = 1 << 20;

// Copies the blob in column `column` of the row `fromRow` of `from`'s table `fromTable` into the
// same column of the row `toRow` of `to`'s table `toTable`, whose value must be a blob of the
// same size (made with zeroblob(n)). Table and column names are plain identifiers. The copy can
// run at once (Run) or a slice at a time (Step), so that a caller on the window's thread can
// let it paint between slices. The handles close when the object goes; on any error the
// engine's message comes as TKeyvaleSqlError. Both connections stay open meanwhile.
class TKeyvaleBlobCopy
{
public:
    TKeyvaleBlobCopy(TKeyvaleSqlConnection& from, const QString& fromTable, qint64 fromRow,
                     TKeyvaleSqlConnection& to, const QString& toTable, qint64 toRow,
                     const QString& column);
    ~TKeyvaleBlobCopy();
    TKeyvaleBlobCopy(const TKeyvaleBlobCopy&) = delete;
    TKeyvaleBlobCopy& operator=(const TKeyvaleBlobCopy&) = delete;

    // Copies at most `budget` bytes (at least one piece); true when the copy is complete.
    bool Step(qint64 budget = KeyvaleBlobPieceSize);
    void Run();
    bool Done() const noexcept { return FOffset >= FSize; }
    qint64 Size() const noexcept { return FSize; }
    // Closes both handles before the copy is complete (harmless when closed).
    void Close() noexcept;

private:
    // Both must be held by the copying thread for as long as a handle is open.
    void CheckThread(TKeyvaleCallSite call = TKeyvaleCallSite::current()) const noexcept;

    const TKeyvaleSqlConnection& FFrom;
    const TKeyvaleSqlConnection& FTo;
    sqlite3_blob* FSource = nullptr;
    sqlite3_blob* FTarget = nullptr;
    sqlite3* FSourceDb = nullptr;
    sqlite3* FTargetDb = nullptr;
    qint64 FSize = 0;
    qint64 FOffset = 0;
    QByteArray FPiece;
};

// The size in bytes of the blob in that row and column of the table: opens the value's handle
// without reading it. Throws TKeyvaleSqlError when the row or a blob value is not there.
qint64 SqlBlobSize(TKeyvaleSqlConnection& connection, const QString& table, const QString& column,
                   qint64 row);
