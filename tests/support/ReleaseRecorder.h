#pragma once

// Watches the memory that secrets and the engine's pages go back to the heap in: every block
// released through the secure buffers, or freed by the engine, is looked at twice, as it was
// held and once it was wiped. For test binaries that link the crypto library.

#include "CREngineMemory.h"
#include "CRSecureMemory.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <vector>

class TReleaseRecorder
{
public:
    enum TSource
    {
        SecureBuffers,
        Engine
    };

private:
    TSource FSource;
    std::vector<QByteArray> FNeedles;

public:
    // Texts (any bytes) to look for in the released blocks.
    TReleaseRecorder(TSource source, std::vector<QByteArray> needles)
        : FSource(source), FNeedles(std::move(needles))
    {
        if (FSource == SecureBuffers)
            SetSecureReleaseObserver(&TReleaseRecorder::Observe, this);
        else
            SetEngineFreeObserver(&TReleaseRecorder::Observe, this);
    }
    ~TReleaseRecorder() { Stop(); }
    TReleaseRecorder(const TReleaseRecorder&) = delete;
    TReleaseRecorder& operator=(const TReleaseRecorder&) = delete;

    void Stop()
    {
        if (FSource == SecureBuffers)
            SetSecureReleaseObserver(nullptr, nullptr);
        else
            SetEngineFreeObserver(nullptr, nullptr);
    }

    std::size_t Blocks = 0;
    std::size_t Bytes = 0;
    // Per needle: blocks that held it when they were released, and blocks that still hold it
    // when the heap gets them back.
    std::vector<std::size_t> Held = std::vector<std::size_t>(FNeedles.size());
    std::vector<std::size_t> Left = std::vector<std::size_t>(FNeedles.size());
    // Blocks handed back with any byte that is not zero.
    std::size_t NotWiped = 0;

private:
    static void Observe(const void* block, std::size_t size, TReleaseStage stage, void* context)
    {
        static_cast<TReleaseRecorder*>(context)->Record(static_cast<const char*>(block), size,
                                                        stage);
    }

    void Record(const char* block, std::size_t size, TReleaseStage stage)
    {
        // No allocation here: the engine may be inside its own allocator.
        const char* end = block + size;
        for (std::size_t i = 0; i < FNeedles.size(); ++i) {
            const QByteArray& needle = FNeedles[i];
            if (std::search(block, end, needle.cbegin(), needle.cend()) != end)
                ++(stage == TReleaseStage::Held ? Held : Left)[i];
        }
        if (stage == TReleaseStage::Wiped) {
            ++Blocks;
            Bytes += size;
            if (std::any_of(block, end, [](char c) { return c != 0; }))
                ++NotWiped;
        }
    }
};
