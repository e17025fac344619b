#include "FlacFile.h"

#include <FLAC/stream_decoder.h>

#include <vector>

namespace flacfile
{
bool looksLikeFlac (const juce::File& file)
{
    juce::FileInputStream in (file);
    char magic[4]{};
    return in.openedOk() && in.read (magic, 4) == 4 && std::string_view (magic, 4) == "fLaC";
}

namespace
{
struct Decoding
{
    const Blocks& blocks;
    std::vector<std::vector<float>> samples;
    std::vector<const float*> pointers;
    juce::String error;
};

FLAC__StreamDecoderWriteStatus written (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data)
{
    auto& d = *static_cast<Decoding*> (data);
    const auto channels = (int) frame->header.channels, n = (int) frame->header.blocksize;
    const auto bits = (int) frame->header.bits_per_sample;
    if (channels <= 0 || bits <= 0 || bits > 32 || frame->header.sample_rate == 0)
    {
        d.error = "damaged FLAC frame";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const double scale = 1.0 / (double) (1ll << (bits - 1));
    d.samples.resize ((size_t) channels);
    d.pointers.resize ((size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        auto& out = d.samples[(size_t) c];
        out.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
            out[(size_t) i] = (float) (buffer[c][i] * scale);
        d.pointers[(size_t) c] = out.data();
    }
    d.blocks (d.pointers.data(), channels, n, (double) frame->header.sample_rate);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void failed (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
{
    auto& d = *static_cast<Decoding*> (data);
    if (d.error.isEmpty())
        d.error = juce::String ("damaged FLAC data (") + FLAC__StreamDecoderErrorStatusString[status] + ")";
}
} // namespace

juce::String decode (const juce::File& file, const Blocks& blocks)
{
    Decoding d{blocks, {}, {}, {}};
    const std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder (FLAC__stream_decoder_new(),
                                                                                         FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return "could not start the FLAC decoder";
    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), written, nullptr, failed,
                                        &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return "could not be opened";
    const bool done = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    if (d.error.isNotEmpty())
        return d.error;
    if (! done)
        return "damaged FLAC data";
    return {};
}
} // namespace flacfile
