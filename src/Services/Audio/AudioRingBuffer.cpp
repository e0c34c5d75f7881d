#include "Services/Audio/AudioRingBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace murmelo {

namespace {

// Beyond any real recording (about 12 hours at 48 kHz) and safe to allocate in one piece.
constexpr double largestCapacity = double(1ll << 31);

qint64 capacityFor(double capacitySeconds, double sampleRate)
{
    const double product = capacitySeconds * sampleRate;
    if (!std::isfinite(product) || product < 1)
        return 0;
    return qint64(std::min(product, largestCapacity));
}

float *zeroedStorage(qint64 capacity)
{
    // calloc: zeroed pages that cost nothing until the ring first reaches them.
    auto *storage = static_cast<float *>(std::calloc(size_t(std::max<qint64>(1, capacity)), sizeof(float)));
    if (!storage)
        throw std::bad_alloc();
    return storage;
}

} // namespace

void AudioRingBuffer::Free::operator()(float *storage) const
{
    std::free(storage);
}

AudioRingBuffer::AudioRingBuffer(double capacitySeconds, double sampleRate)
    : m_capacity(capacityFor(capacitySeconds, sampleRate))
    , m_storage(zeroedStorage(m_capacity))
{
}

bool AudioRingBuffer::write(const float *samples, qint64 count) noexcept
{
    if (count < 1)
        return true;
    const quint64 written = m_writeIndex.load(std::memory_order_relaxed);
    const quint64 read = m_readIndex.load(std::memory_order_acquire);
    const qint64 free = m_capacity - qint64(written - read);
    if (free < count)
        return false;
    const qint64 start = qint64(written % quint64(m_capacity));
    const qint64 first = std::min(count, m_capacity - start);
    std::memcpy(m_storage.get() + start, samples, size_t(first) * sizeof(float));
    if (count > first)
        std::memcpy(m_storage.get(), samples + first, size_t(count - first) * sizeof(float));
    m_writeIndex.store(written + quint64(count), std::memory_order_release);
    return true;
}

qint64 AudioRingBuffer::read(std::vector<float> &destination, qint64 maxCount)
{
    const qint64 waiting = std::min(availableSamples(), maxCount);
    if (waiting < 1)
        return 0;
    if (qint64(destination.size()) < waiting)
        destination.assign(size_t(waiting), 0.0f);
    return read(destination.data(), waiting);
}

qint64 AudioRingBuffer::read(float *destination, qint64 maxCount) noexcept
{
    const quint64 read = m_readIndex.load(std::memory_order_relaxed);
    const quint64 written = m_writeIndex.load(std::memory_order_acquire);
    const qint64 count = std::min(qint64(written - read), maxCount);
    if (count < 1)
        return 0;
    const qint64 start = qint64(read % quint64(m_capacity));
    const qint64 first = std::min(count, m_capacity - start);
    std::memcpy(destination, m_storage.get() + start, size_t(first) * sizeof(float));
    if (count > first)
        std::memcpy(destination + first, m_storage.get(), size_t(count - first) * sizeof(float));
    m_readIndex.store(read + quint64(count), std::memory_order_release);
    return count;
}

qint64 AudioRingBuffer::availableSamples() const noexcept
{
    // Read first: loaded in this order the difference is never negative. A third
    // thread may still see both sides move between the loads, hence the bound.
    const quint64 read = m_readIndex.load(std::memory_order_acquire);
    const quint64 written = m_writeIndex.load(std::memory_order_acquire);
    return std::min(qint64(written - read), m_capacity);
}

double AudioRingBuffer::fillRatio() const noexcept
{
    if (m_capacity == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return double(availableSamples()) / double(m_capacity);
}

} // namespace murmelo
