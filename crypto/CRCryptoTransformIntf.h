#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

// A transform that runs data through a cipher block by block.
class ICryptoTransform
{
public:
    virtual ~ICryptoTransform() = default;

    // Transforms count bytes of buffer from offset in place; returns count.
    virtual std::size_t TransformBlock(std::uint8_t* buffer, std::size_t offset,
                                       std::size_t count) = 0;
    // Transforms count bytes of input from inputOffset into output at outputOffset; returns
    // count.
    virtual std::size_t TransformBlock(const std::uint8_t* input, std::size_t inputOffset,
                                       std::size_t count, std::uint8_t* output,
                                       std::size_t outputOffset) = 0;
    // Transforms the last count bytes, without padding, into a new array.
    virtual TBytes TransformFinalBlock(const std::uint8_t* input, std::size_t offset,
                                       std::size_t count) = 0;
    virtual std::size_t OutputBlockSize() const = 0;

protected:
    ICryptoTransform() = default;
    ICryptoTransform(const ICryptoTransform&) = default;
    ICryptoTransform& operator=(const ICryptoTransform&) = default;
};

// A transform that feeds data into a digest.
class IHashTransform
{
public:
    virtual ~IHashTransform() = default;

    virtual void TransformBlock(const std::uint8_t* buffer, std::size_t offset,
                                std::size_t count) = 0;
    // Feeds count bytes of input and copies them to output unless both are the same place;
    // returns count.
    virtual std::size_t TransformBlock(const std::uint8_t* input, std::size_t inputOffset,
                                       std::size_t count, std::uint8_t* output,
                                       std::size_t outputOffset) = 0;
    virtual void TransformFinalBlock(const std::uint8_t* input, std::size_t offset,
                                     std::size_t count) = 0;

protected:
    IHashTransform() = default;
    IHashTransform(const IHashTransform&) = default;
    IHashTransform& operator=(const IHashTransform&) = default;
};
