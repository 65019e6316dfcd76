#include "KeyvaleAccountRowSource.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "VaultTestSupport.h"

#include <QDateTime>

#include <gtest/gtest.h>
#include <thread>

namespace {

// The rows of a view read on another thread through another connection of the vault, as the
// unlock's fill reads them beside the page check: every row gets its own stored values and icon,
// whatever the display order, and a row read here before keeps what it read.
TEST(RowsReadElsewhereTest, EveryRowTakesItsOwnValuesAndIcon)
{
    constexpr int kCount = 120;
    const auto iconOf = [](int i) {
        return i % 3 == 0 ? QByteArray("icon of ") + QByteArray::number(i) : QByteArray();
    };
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        const QString path = NewVault(false);
        const std::unique_ptr<TKeyvaleSqlConnection> vault = OpenVault(path);
        TKeyvaleSqlTransaction transaction(*vault);
        // Stored in the reverse of the titles' order: display order and table order differ.
        for (int i = kCount - 1; i >= 0; --i) {
            TKeyvaleAccount account;
            account.Title = QStringLiteral("Account %1").arg(i, 3, 10, QLatin1Char('0'));
            account.GroupID = 1;
            account.Note = QStringLiteral("note %1").arg(i);
            TKeyvaleSqlRecord record;
            DatabaseAssignAccountToRecord(record, account);
            if (!iconOf(i).isEmpty())
                record.SetValue(QStringLiteral("FavIcon"), iconOf(i));
            SqlInsertRecord(*vault, QStringLiteral("accounts"), record);
        }
        transaction.Commit();
        TKeyvaleAccountRowSource source;
        ASSERT_TRUE(source.Prepare(*vault, kcAllItems, QDateTime::currentDateTime(),
                                   QStringLiteral("Title"), ascending));
        source.Switch();
        ASSERT_EQ(source.Count(), static_cast<std::size_t>(kCount));
        const std::size_t readHere = 4;
        source.Row(readHere);
        const auto work = source.ReadElsewhere();
        std::shared_ptr<TKeyvaleAccountRowSource::TReadElsewhere> read;
        std::thread([&] {
            const std::unique_ptr<TKeyvaleSqlConnection> other = OpenVault(path);
            read = work(*other, {});
        }).join();
        ASSERT_TRUE(read);
        // Changed after the other thread read it: the row read here before keeps its own.
        vault->Execute(QStringLiteral("UPDATE accounts SET FavIcon=NULL"));
        source.TakeRead(*read);
        for (std::size_t row = 0; row < source.Count(); ++row) {
            const int i = ascending ? static_cast<int>(row) : kCount - 1 - static_cast<int>(row);
            SCOPED_TRACE(i);
            ASSERT_TRUE(source.IsRead(row));
            const TKeyvaleAccountRow& taken = source.Row(row);
            EXPECT_EQ(taken.Account->Title,
                      QStringLiteral("Account %1").arg(i, 3, 10, QLatin1Char('0')));
            EXPECT_EQ(taken.Account->Note, QStringLiteral("note %1").arg(i));
            EXPECT_EQ(taken.FavIcon, iconOf(i));
        }
    }
}

} // namespace
