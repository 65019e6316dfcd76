/*
 * Copies one blob column between rows of two SQLite connections in pieces, through incremental
 * blob handles, and reads a blob's size the same way. TKeyvaleBlobCopy opens the read handle and
 * then the write handle in its constructor, which also demands equal sizes. Step copies up to a
 * budget and returns true once the end is reached, closing both handles. Run steps until done.
 * Every failure closes whatever is open and throws TKeyvaleSqlError carrying the engine's code.
 */
#include "KeyvaleSqlBlob.h"

#include <algorithm>
#include <sqlite3.h>

namespace {

[[noreturn]] void Throw(sqlite3* db, int code)
{
    // With a connection, its last error message and extended code describe the failure. Without
    // one, only the generic text for the result code is available.
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw TKeyvaleSqlError(db != nullptr ? sqlite3_extended_errcode(db) : code,
                           message != nullptr ? message : "blob I/O failed");
}

sqlite3_blob* OpenBlob(sqlite3* db, const QString& table, const QString& column, qint64 row,
                       bool write)
{
    CheckPlainSqlIdentifier(table);
    CheckPlainSqlIdentifier(column);
    const QByteArray tableName = table.toUtf8();
    const QByteArray columnName = column.toUtf8();
    sqlite3_blob* blob = nullptr;
    const int result = sqlite3_blob_open(db, "main", tableName.constData(), columnName.constData(),
                                         row, write ? 1 : 0, &blob);
    if (result != SQLITE_OK) {
        if (blob != nullptr)
            sqlite3_blob_close(blob);
        Throw(db, result);
    }
    return blob;
}

} // namespace

TKeyvaleBlobCopy::TKeyvaleBlobCopy(TKeyvaleSqlConnection& from, const QString& fromTable,
                                   qint64 fromRow, TKeyvaleSqlConnection& to,
                                   const QString& toTable, qint64 toRow, const QString& column)
    : FFrom(from), FTo(to), FSourceDb(from.CheckedHandle()), FTargetDb(to.CheckedHandle())
{
    FSource = OpenBlob(FSourceDb, fromTable, column, fromRow, false);
    try {
        FTarget = OpenBlob(FTargetDb, toTable, column, toRow, true);
    } catch (...) {
        // The source handle is already open and a throwing constructor runs no destructor, so it
        // is closed here before rethrowing.
        Close();
        throw;
    }
    FSize = sqlite3_blob_bytes(FSource);
    if (sqlite3_blob_bytes(FTarget) != FSize) {
        Close();
        throw TKeyvaleSqlError(SQLITE_MISMATCH, "the blob copy's target has another size");
    }
}

TKeyvaleBlobCopy::~TKeyvaleBlobCopy()
{
    Close();
}

void TKeyvaleBlobCopy::CheckThread(TKeyvaleCallSite call) const noexcept
{
    FFrom.CheckThread(call);
    FTo.CheckThread(call);
}

void TKeyvaleBlobCopy::Close() noexcept
{
    if (FSource != nullptr || FTarget != nullptr)
        CheckThread();
    if (FSource != nullptr)
        sqlite3_blob_close(FSource);
    if (FTarget != nullptr)
        sqlite3_blob_close(FTarget);
    FSource = nullptr;
    FTarget = nullptr;
    FPiece = QByteArray();
}

bool TKeyvaleBlobCopy::Step(qint64 budget)
{
    CheckThread();
    if (Done()) {
        Close();
        return true;
    }
    if (FSource == nullptr || FTarget == nullptr)
        throw TKeyvaleSqlError(SQLITE_MISUSE, "the blob copy was closed");
    // The budget is never below one piece, so every Step makes progress. For example, a budget of
    // 0 still copies KeyvaleBlobPieceSize bytes, or the rest if fewer remain.
    budget = std::max(budget, KeyvaleBlobPieceSize);
    if (FPiece.isEmpty())
        FPiece.resize(static_cast<qsizetype>(std::min(KeyvaleBlobPieceSize, FSize)));
    const qint64 end = std::min(FSize, FOffset + budget);
    while (FOffset < end) {
        // One buffer is reused for every piece, and the last piece may be shorter. With 10-byte
        // pieces and 25 bytes to go, the lengths are 10, 10 and 5.
        const int length = static_cast<int>(std::min<qint64>(FPiece.size(), end - FOffset));
        const int offset = static_cast<int>(FOffset);
        int result = sqlite3_blob_read(FSource, FPiece.data(), length, offset);
        if (result != SQLITE_OK) {
            Close();
            Throw(FSourceDb, result);
        }
        result = sqlite3_blob_write(FTarget, FPiece.constData(), length, offset);
        if (result != SQLITE_OK) {
            Close();
            Throw(FTargetDb, result);
        }
        FOffset += length;
    }
    if (!Done())
        return false;
    // The target handle's close is where the engine reports a failed write of the last piece.
    sqlite3_blob_close(FSource);
    FSource = nullptr;
    const int result = sqlite3_blob_close(FTarget);
    FTarget = nullptr;
    FPiece = QByteArray();
    if (result != SQLITE_OK)
        Throw(FTargetDb, result);
    return true;
}

void TKeyvaleBlobCopy::Run()
{
    // A budget of FSize puts the end at FSize from any offset, so a single Step finishes the copy.
    // The loop only waits for it to return true.
    while (!Step(FSize))
        ;
}

qint64 SqlBlobSize(TKeyvaleSqlConnection& connection, const QString& table, const QString& column,
                   qint64 row)
{
    sqlite3* db = connection.CheckedHandle();
    sqlite3_blob* blob = OpenBlob(db, table, column, row, false);
    const qint64 size = sqlite3_blob_bytes(blob);
    sqlite3_blob_close(blob);
    return size;
}
