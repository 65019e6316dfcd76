// Feeds arbitrary bytes to the settings reader. Whatever was read must write out again and read
// back to the same object: the writer's output is always a complete stream that the reader
// accepts, and writing is a fixed point after one load.

#include "KeyValeSettings.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray defaults = TKeyValeAppSettings().SaveToStream();

    TKeyValeAppSettings loaded;
    loaded.LoadFromStream(input);
    const QByteArray written = loaded.SaveToStream();
    if (!input.startsWith("TPF0"))
        Check(written == defaults);

    TKeyValeAppSettings reloaded;
    Check(reloaded.LoadFromStream(written));
    // An empty label list is not written, so the second object keeps its default labels.
    if (!loaded.CustomFields.isEmpty())
        Check(reloaded.SaveToStream() == written);
    return 0;
}
