#include "make/reading.hpp"

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

struct format_deleter {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct codec_deleter {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct packet_deleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

std::string reason(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool too_large(int width, int height)
{
    return int64_t{width} * height > max_picture_pixels;
}

std::string size_refusal(int width, int height)
{
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the " + std::to_string(max_picture_pixels) + " that are read";
}

// Why the decoder gave no frame. Decoders take a size that they cannot allocate, whether
// over max_pixels or over their own limits, for damaged data.
std::string decode_failure(int code)
{
    if (code != AVERROR_INVALIDDATA && code != AVERROR_EOF && code != AVERROR(EINVAL)) return reason(code);
    return "the picture is damaged, cut short, or larger than the " + std::to_string(max_picture_pixels) +
           " pixels that are read";
}

frame_pointer failed(std::string& error, std::string why)
{
    error = std::move(why);
    return nullptr;
}

} // namespace

frame_pointer read_picture(const std::string& path, std::string& error)
{
    struct stat file;
    if (stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) && file.st_size == 0)
        return failed(error, "the file is empty");
    AVFormatContext* opened = nullptr;
    if (const int code = avformat_open_input(&opened, path.c_str(), nullptr, nullptr); code < 0)
        return failed(error,
                      code == AVERROR_INVALIDDATA ? "not a kind of picture file that can be read" : reason(code));
    const std::unique_ptr<AVFormatContext, format_deleter> format(opened);

    // The stream information is not looked for: that would decode the picture once more,
    // before its size could be checked. The demuxer names the codec, and the decoder finds
    // the rest.
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) return failed(error, "it holds no picture that can be read");
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    if (too_large(parameters->width, parameters->height))
        return failed(error, size_refusal(parameters->width, parameters->height));

    const std::unique_ptr<AVCodecContext, codec_deleter> codec(avcodec_alloc_context3(decoder));
    if (!codec) return failed(error, reason(AVERROR(ENOMEM)));
    if (const int code = avcodec_parameters_to_context(codec.get(), parameters); code < 0)
        return failed(error, reason(code));
    // A size declared in the picture's own header is refused before any memory is taken for
    // it, and damaged data is an error rather than a picture with holes in it (a JPEG cut
    // short decodes without complaint otherwise). The TIFF decoder alone takes any tag that
    // it does not know for damage too, and is left to skip them.
    codec->max_pixels = max_picture_pixels;
    codec->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
    if (decoder->id != AV_CODEC_ID_TIFF) codec->err_recognition |= AV_EF_EXPLODE;
    if (const int code = avcodec_open2(codec.get(), decoder, nullptr); code < 0) return failed(error, reason(code));

    const std::unique_ptr<AVPacket, packet_deleter> packet(av_packet_alloc());
    frame_pointer frame(av_frame_alloc());
    if (!packet || !frame) return failed(error, reason(AVERROR(ENOMEM)));

    // Packets go in until the first frame comes out; at the end of the file the decoder is
    // drained of any that it holds back.
    for (bool ended = false;;) {
        if (!ended) {
            const int code = av_read_frame(format.get(), packet.get());
            if (code < 0 && code != AVERROR_EOF) return failed(error, decode_failure(code));
            ended = code == AVERROR_EOF;
            if (!ended && packet->stream_index != stream) {
                av_packet_unref(packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(codec.get(), ended ? nullptr : packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) return failed(error, decode_failure(sent));
        }
        const int code = avcodec_receive_frame(codec.get(), frame.get());
        if (code == AVERROR(EAGAIN) && !ended) continue;
        if (code < 0) return failed(error, decode_failure(code));
        if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
            return failed(error, decode_failure(AVERROR_INVALIDDATA));
        if (frame->width <= 0 || frame->height <= 0) return failed(error, "the picture has no pixels");
        if (too_large(frame->width, frame->height)) return failed(error, size_refusal(frame->width, frame->height));
        return frame;
    }
}
