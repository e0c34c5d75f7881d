#include "Services/Audio/Capture/SegmentFileRepair.h"

#include "Services/Audio/Capture/CaptureFileSystem.h"
#include "Services/Audio/Capture/PlatformError.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {

namespace {

// CAF: an 8-byte file header ("caff", version, flags), then chunks of a 4-byte type,
// a big-endian signed 64-bit size and that many bytes. The data chunk's bytes start
// with a 4-byte edit count; its size -1 means "up to the end of the file".
constexpr qint64 fileHeaderBytes = 8;
constexpr qint64 chunkHeaderBytes = 12;
constexpr qint64 editCountBytes = 4;
constexpr qint64 descriptionBytes = 32;
constexpr int maxChunks = 64;

// Bytes per frame of a linear PCM description chunk, or 0 for anything else.
qint64 bytesPerFrame(const uchar (&description)[descriptionBytes])
{
    if (std::memcmp(description + 8, "lpcm", 4) != 0)
        return 0;
    const quint32 bytesPerPacket = qFromBigEndian<quint32>(description + 16);
    const quint32 framesPerPacket = qFromBigEndian<quint32>(description + 20);
    return framesPerPacket == 1 ? qint64(bytesPerPacket) : 0;
}

struct DataChunk {
    qint64 headerOffset = 0;
    qint64 claimedBytes = 0;
    qint64 frameBytes = 0;
};

// Where the data chunk is, when the file is a CAF file we can fix; a file that
// cannot be read is left to the audio reader to judge.
std::optional<DataChunk> findDataChunk(int descriptor, qint64 fileSize)
{
    char magic[4];
    if (fileSize < fileHeaderBytes || !CaptureFileSystem::readFully(descriptor, magic, 4, 0)
        || std::memcmp(magic, "caff", 4) != 0)
        return std::nullopt;
    qint64 frameBytes = 0;
    qint64 offset = fileHeaderBytes;
    for (int chunk = 0; chunk < maxChunks && offset + chunkHeaderBytes <= fileSize; ++chunk) {
        uchar header[chunkHeaderBytes];
        if (!CaptureFileSystem::readFully(descriptor, header, chunkHeaderBytes, offset))
            return std::nullopt;
        const qint64 size = qFromBigEndian<qint64>(header + 4);
        if (std::memcmp(header, "desc", 4) == 0 && size == descriptionBytes) {
            uchar description[descriptionBytes];
            if (!CaptureFileSystem::readFully(
                    descriptor, description, descriptionBytes, offset + chunkHeaderBytes))
                return std::nullopt;
            frameBytes = bytesPerFrame(description);
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (frameBytes <= 0)
                return std::nullopt;
            return DataChunk {offset, size, frameBytes};
        }
        if (size < 0 || size > fileSize)
            return std::nullopt;
        offset += chunkHeaderBytes + size;
    }
    return std::nullopt;
}

} // namespace

tl::expected<SegmentFileRepair::Outcome, UnderlyingError> SegmentFileRepair::fitDataChunkToFile(
    const QString &path)
{
    auto descriptor = CaptureFileSystem::openRegularFile(path, O_RDWR, CaptureFileSystem::LinkPolicy::refuse);
    if (!descriptor)
        return tl::unexpected(descriptor.error());
    struct stat info { };
    if (::fstat(descriptor->get(), &info) != 0)
        return tl::unexpected(platformError::lastPosix());
    const qint64 fileSize = info.st_size;
    const auto found = findDataChunk(descriptor->get(), fileSize);
    if (!found)
        return Outcome {};
    const DataChunk &chunk = *found;
    const qint64 payloadStart = chunk.headerOffset + chunkHeaderBytes;
    const qint64 held = fileSize - payloadStart;
    // Size -1 ("to the end") and chunks that fit need nothing; a file cut inside the
    // edit count has no audio to keep.
    if (chunk.claimedBytes < 0 || chunk.claimedBytes <= held || held < editCountBytes)
        return Outcome {};

    const qint64 frames = (held - editCountBytes) / chunk.frameBytes;
    const qint64 kept = frames * chunk.frameBytes;
    uchar size[8];
    qToBigEndian<qint64>(editCountBytes + kept, size);
    if (!CaptureFileSystem::writeFully(descriptor->get(), size, sizeof size, chunk.headerOffset + 4))
        return tl::unexpected(platformError::lastPosix());
    // A partial frame at the end is no audio; without it the file ends with its data
    // chunk as a strict reader expects.
    if (::ftruncate(descriptor->get(), off_t(payloadStart + editCountBytes + kept)) != 0
        || ::fsync(descriptor->get()) != 0)
        return tl::unexpected(platformError::lastPosix());
    return Outcome {true, chunk.claimedBytes - editCountBytes, kept, frames};
}

} // namespace murmelo
