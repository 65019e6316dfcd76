// Attachments copied between two encrypted vaults piece by piece: every byte arrives, at any
// size around the piece size, and a copy that cannot be made says so.

#include "KeyvaleSqlBlob.h"
#include "VaultTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Fills the array from a shift-and-xor generator with a fixed seed, taking each byte from the low
// eight bits of the state. The same size always yields the same bytes, and neighbouring pieces
// differ, so a piece copied to the wrong offset or copied twice shows up as a mismatch. Every byte
// is overwritten, so the array can start uninitialized. A size of 0 gives an empty array.
QByteArray Pattern(qint64 size)
{
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    quint32 state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

// Binds the bytes to the single placeholder and returns the new row's id. AccountID and Filename
// are fixed values that these checks never read.
qint64 InsertFile(TKeyvaleSqlConnection& vault, const QByteArray& bytes)
{
    vault.Execute(QStringLiteral("INSERT INTO files(AccountID, Filename, File) VALUES (1, 'f', ?)"),
                  {bytes});
    return vault.LastInsertRowId();
}

// zeroblob(size) reserves a target of exactly the source's length. The copy writes into an
// existing blob, and the second test shows that a length mismatch is refused.
qint64 InsertZeros(TKeyvaleSqlConnection& vault, qint64 size)
{
    vault.Execute(
        QStringLiteral("INSERT INTO files(AccountID, Filename, File) VALUES (1, 'f', zeroblob(?))"),
        {size});
    return vault.LastInsertRowId();
}

// A missing row yields "no row" rather than an empty array, because an empty array would equal the
// expected bytes of the size-0 case and hide the failure.
QByteArray FileBytes(TKeyvaleSqlConnection& vault, qint64 row)
{
    TKeyvaleSqlStatement read(vault, QStringLiteral("SELECT File FROM files WHERE FileID=?"));
    read.BindInt(1, row);
    return read.Step() ? read.Blob(0) : QByteArray("no row");
}

} // namespace

TEST(BlobCopy, EveryByteArrivesWhetherCopiedAtOnceOrInSlices)
{
    const auto from = OpenVault(NewVault(false));
    const auto to = OpenVault(NewVault(false));
    const qint64 piece = KeyvaleBlobPieceSize;
    // Covers an empty blob, sizes one short of, at and one past the piece size, and several pieces
    // plus a remainder. For example, 3 * piece + 7 needs four pieces.
    const qint64 sizes[] = {0, 1, piece - 1, piece, piece + 1, 3 * piece + 7};
    for (const qint64 size : sizes) {
        for (const bool sliced : {false, true}) {
            SCOPED_TRACE(testing::Message() << size << (sliced ? " in slices" : " at once"));
            const QByteArray bytes = Pattern(size);
            const qint64 source = InsertFile(*from, bytes);
            ASSERT_EQ(SqlBlobSize(*from, QStringLiteral("files"), QStringLiteral("File"), source),
                      size);
            TKeyvaleSqlTransaction transaction(*to);
            const qint64 target = InsertZeros(*to, size);
            TKeyvaleBlobCopy copy(*from, QStringLiteral("files"), source, *to,
                                  QStringLiteral("files"), target, QStringLiteral("File"));
            if (sliced) {
                // A budget below one piece still moves a piece each time.
                int steps = 1;
                // Step returns true once the copy is finished, and the step that finishes is
                // counted too. The expected count is ceil(size / piece) but at least 1: size 0
                // takes one step, and piece + 1 gives (2 * piece) / piece = 2 steps.
                while (!copy.Step(1))
                    ++steps;
                EXPECT_EQ(steps, std::max<qint64>(1, (size + piece - 1) / piece));
            } else {
                copy.Run();
            }
            EXPECT_TRUE(copy.Done());
            transaction.Commit();
            // The bytes are read back only after the commit, so the target row holds the committed
            // contents.
            EXPECT_EQ(FileBytes(*to, target), bytes);
        }
    }
}

TEST(BlobCopy, ATargetOfAnotherSizeOrAMissingRowIsAnError)
{
    const auto from = OpenVault(NewVault(false));
    const auto to = OpenVault(NewVault(false));
    // The source holds 100 bytes and the target holds 99, so their lengths differ by one.
    const qint64 source = InsertFile(*from, Pattern(100));
    const qint64 shorter = InsertZeros(*to, 99);
    const QString files = QStringLiteral("files");
    const QString file = QStringLiteral("File");
    EXPECT_THROW(TKeyvaleBlobCopy(*from, files, source, *to, files, shorter, file),
                 TKeyvaleSqlError);
    // Only one row was inserted into the source vault, so source + 1 names a row that does not
    // exist.
    EXPECT_THROW(TKeyvaleBlobCopy(*from, files, source + 1, *to, files, shorter, file),
                 TKeyvaleSqlError);
    // A table name carrying extra SQL is rejected with std::invalid_argument, a different
    // exception type from the SQL errors above.
    EXPECT_THROW(
        TKeyvaleBlobCopy(*from, files, source, *to, QStringLiteral("files; --"), shorter, file),
        std::invalid_argument);
    // None of the failed constructions wrote to the target, which still holds 99 zero bytes.
    EXPECT_EQ(FileBytes(*to, shorter), QByteArray(99, '\0'));
}
