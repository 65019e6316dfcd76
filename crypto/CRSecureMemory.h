#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

// Overwrites a buffer that held secret material (keys, key schedules, plain text) in a way
// the compiler may not drop as a dead store.
void SecureWipe(void* data, std::size_t size) noexcept;

// Memory for secrets: SecureRelease wipes a block before it goes back to the heap. Allocation
// failure throws std::bad_alloc.
void* SecureAllocate(std::size_t size);
void SecureRelease(void* block, std::size_t size) noexcept;

// Has the process's allocator overwrite every block as it is freed, whoever frees it. The
// secrets' own holders wipe what they held; this reaches the copies no holder of ours sees
// (temporaries of the GUI toolkit, strings freed by a library), which the heap would otherwise
// keep readable until the block happened to be reused. Call once at start-up.
void WipeFreedHeapBlocks() noexcept;
// Gives a block of malloc back to the heap that its holder has wiped already, without the
// overwrite above a second time.
void ReleaseWipedHeapBlock(void* block) noexcept;

// What a release observer is shown: a block as it was held, then the same block wiped.
enum class TReleaseStage
{
    Held,
    Wiped
};

// Called twice with every block SecureRelease gives back, before and after the wipe, and before
// the heap has it again: lets a test see that a secret was held here and what it leaves behind.
// Null (the default) for none.
using TSecureReleaseObserver = void (*)(const void* block, std::size_t size, TReleaseStage stage,
                                        void* context);
void SetSecureReleaseObserver(TSecureReleaseObserver observer, void* context) noexcept;

// An owned run of secret elements (key texts, derived keys, key schedules). Unlike a standard
// string or vector, nothing it held is ever left behind in the heap: storage that it gives up
// (on growth, on Clear, on destruction) is wiped first, a shorter value wipes what the longer
// one left, and there is no small-buffer storage inside the object that could be copied about.
// One element of T{} always follows the last one, so a text is NUL-terminated.
template <typename T> class TSecureBuffer
{
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr bool IsText = std::is_same_v<T, char> || std::is_same_v<T, char16_t>;

public:
    TSecureBuffer() noexcept = default;
    TSecureBuffer(const T* data, std::size_t size) { Assign(data, size); }
    explicit TSecureBuffer(std::basic_string_view<T> text) requires IsText
    {
        Assign(text.data(), text.size());
    }
    ~TSecureBuffer() { Release(); }

    TSecureBuffer(const TSecureBuffer& other) { Assign(other.FData, other.FSize); }
    TSecureBuffer& operator=(const TSecureBuffer& other)
    {
        if (this != &other)
            Assign(other.FData, other.FSize);
        return *this;
    }
    TSecureBuffer(TSecureBuffer&& other) noexcept
        : FData(std::exchange(other.FData, nullptr)), FSize(std::exchange(other.FSize, 0)),
          FCapacity(std::exchange(other.FCapacity, 0))
    {}
    TSecureBuffer& operator=(TSecureBuffer&& other) noexcept
    {
        if (this != &other) {
            Release();
            FData = std::exchange(other.FData, nullptr);
            FSize = std::exchange(other.FSize, 0);
            FCapacity = std::exchange(other.FCapacity, 0);
        }
        return *this;
    }

    std::size_t Size() const noexcept { return FSize; }
    bool IsEmpty() const noexcept { return FSize == 0; }
    // Never null; Data()[Size()] is T{}.
    const T* Data() const noexcept { return FData != nullptr ? FData : &Terminator; }
    // The storage itself, for filling it in place; null while nothing was reserved.
    T* MutableData() noexcept { return FData; }
    T& operator[](std::size_t index) noexcept { return FData[index]; }
    const T& operator[](std::size_t index) const noexcept { return FData[index]; }
    std::basic_string_view<T> View() const noexcept requires IsText { return {Data(), FSize}; }

    bool Equals(const T* data, std::size_t size) const noexcept
    {
        return size == FSize && (size == 0 || std::memcmp(FData, data, size * sizeof(T)) == 0);
    }
    bool operator==(const TSecureBuffer& other) const noexcept
    {
        return Equals(other.Data(), other.FSize);
    }

    // Replaces the contents (data may lie in this buffer).
    void Assign(const T* data, std::size_t size)
    {
        const bool inside = FData != nullptr && !std::less<const T*>()(data, FData) &&
                            std::less<const T*>()(data, FData + FCapacity + 1);
        if (inside && data == FData && size == FSize)
            return;
        if (size > FCapacity || inside) {
            // Into new storage first: the old may be the source.
            TSecureBuffer fresh;
            fresh.Grow(size);
            if (size != 0)
                std::memcpy(fresh.FData, data, size * sizeof(T));
            fresh.FSize = size;
            *this = std::move(fresh);
            return;
        }
        WipeContents();
        if (size != 0)
            std::memcpy(FData, data, size * sizeof(T));
        FSize = size;
    }
    // Wipes the contents and gives the storage back.
    void Clear() noexcept
    {
        Release();
        FData = nullptr;
        FSize = 0;
        FCapacity = 0;
    }
    // Makes room for capacity elements without moving the contents again later.
    void Reserve(std::size_t capacity)
    {
        if (capacity > FCapacity)
            Grow(capacity);
    }
    // New elements are T{}; elements cut off are wiped.
    void Resize(std::size_t size)
    {
        Reserve(size);
        if (size < FSize)
            SecureWipe(FData + size, (FSize - size) * sizeof(T));
        FSize = size;
    }
    void PushBack(T value)
    {
        if (FSize == FCapacity)
            Grow(FCapacity < 8 ? 16 : FCapacity * 2);
        FData[FSize++] = value;
    }

private:
    static constexpr T Terminator{};

    // Moves the contents to a larger block; the old one is wiped on release.
    void Grow(std::size_t capacity)
    {
        T* block = static_cast<T*>(SecureAllocate((capacity + 1) * sizeof(T)));
        std::memset(static_cast<void*>(block), 0, (capacity + 1) * sizeof(T));
        if (FSize != 0)
            std::memcpy(block, FData, FSize * sizeof(T));
        Release();
        FData = block;
        FCapacity = capacity;
    }
    void WipeContents() noexcept
    {
        if (FData != nullptr)
            SecureWipe(FData, (FCapacity + 1) * sizeof(T));
    }
    void Release() noexcept
    {
        if (FData != nullptr)
            SecureRelease(FData, (FCapacity + 1) * sizeof(T));
    }

    T* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
};
