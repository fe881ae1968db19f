#include "make/reading.hpp"

#include "common/big_endian.hpp"
#include "make/gif_reading.hpp"

#include "video/video.hpp"

#include <stdarg.h>
#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

// The demuxers that read one still picture (or an animation, of which the first frame is
// taken) from the bytes themselves.
constexpr std::string_view picture_demuxers[] = {
    "png_pipe", "apng", "jpeg_pipe", "gif", "gif_pipe", "bmp_pipe", "tiff_pipe", "webp_pipe", "pcx_pipe",
    "ppm_pipe", "pgm_pipe", "pbm_pipe", "iff"};
constexpr int io_buffer_size = 1 << 16;
// The decoders check the size of the frame that they allocate, its rows widened to 64 pixels at
// the most for alignment: they are let allocate that much, and the picture's own pixels are
// counted against the bound once its size is known.
constexpr int64_t decoder_pixels = max_picture_pixels + int64_t{64} * max_picture_side;
constexpr char not_a_picture[] = "not a picture of a kind that is read";

// The demuxer of each of those kinds that a name's extension says, in lower case.
constexpr struct {
    std::string_view extension, demuxer;
} demuxer_of_extension[] = {
    {"png", "png_pipe"}, {"apng", "apng"},     {"jpg", "jpeg_pipe"}, {"jpeg", "jpeg_pipe"}, {"gif", "gif"},
    {"bmp", "bmp_pipe"}, {"tif", "tiff_pipe"}, {"tiff", "tiff_pipe"}, {"webp", "webp_pipe"}, {"pcx", "pcx_pipe"},
    {"ppm", "ppm_pipe"}, {"pgm", "pgm_pipe"},  {"pbm", "pbm_pipe"},  {"pnm", "ppm_pipe"},   {"iff", "iff"},
    {"lbm", "iff"},      {"ilbm", "iff"}};

// The demuxer that name's extension says, or null.
const AVInputFormat* demuxer_by_name(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return nullptr;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const auto& kind : demuxer_of_extension)
        if (extension == kind.extension) return av_find_input_format(std::string(kind.demuxer).c_str());
    return nullptr;
}

struct format_deleter {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct io_deleter {
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct codec_deleter {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct packet_deleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// The file's bytes as libavformat reads them: from memory, seekable.
struct memory_file {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

int read_memory(void* opaque, uint8_t* buffer, int size)
{
    memory_file& file = *static_cast<memory_file*>(opaque);
    const size_t count = std::min(static_cast<size_t>(size), file.bytes.size() - file.at);
    if (count == 0) return AVERROR_EOF;
    memcpy(buffer, file.bytes.data() + file.at, count);
    file.at += count;
    return static_cast<int>(count);
}

int64_t seek_memory(void* opaque, int64_t offset, int whence)
{
    memory_file& file = *static_cast<memory_file*>(opaque);
    const int64_t size = static_cast<int64_t>(file.bytes.size());
    if (whence == AVSEEK_SIZE) return size;
    const int64_t origin[] = {0, static_cast<int64_t>(file.at), size};
    whence &= ~AVSEEK_FORCE;
    if (whence < SEEK_SET || whence > SEEK_END) return AVERROR(EINVAL);
    const int64_t to = origin[whence] + offset;
    if (to < 0 || to > size) return AVERROR(EINVAL);
    file.at = static_cast<size_t>(to);
    return to;
}

// A demuxer that would open another file or a URL (a playlist, say) is not among those that
// are used; should one try all the same, it is refused.
int refuse_opening(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

std::string reason(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The size that a decoder refused before it took any memory for it. libavutil's size check
// tells it only in its log, in a message whose form is its own; it is caught there, on the
// thread whose decoder logged it.
thread_local int64_t refused_width, refused_height;

void catch_refused_size(void*, int level, const char* format, va_list arguments)
{
    constexpr std::string_view refusal = "Picture size %ux%u";
    if (level > AV_LOG_ERROR || std::string_view(format).substr(0, refusal.size()) != refusal) return;
    refused_width = va_arg(arguments, unsigned);
    refused_height = va_arg(arguments, unsigned);
}

// Why the decoder gave no frame: a size that it refused, or damage. The size that it had set
// is the picture's own; the size checked may have its width rounded up for alignment.
std::string decode_failure(int code, const AVCodecContext& codec)
{
    if (too_large(codec.width, codec.height)) return size_refusal(codec.width, codec.height);
    if (refused_width > 0 && refused_height > 0) return size_refusal(refused_width, refused_height);
    if (code != AVERROR_INVALIDDATA && code != AVERROR_EOF && code != AVERROR(EINVAL)) return reason(code);
    return picture_damaged;
}

// The scale, as a power of 2 (libavcodec's lowres), at which a JPEG is decoded: the smallest
// that keeps it at least 8 times the screen both ways, so that the scaler still has the detail
// of a whole decode; 0 for a picture not that large. At twice the screen, the photographs of
// 2560 x 1600 lost up to 1 dB to the decoder's smaller scale. The decoder reads its size from the header,
// every scan skipped, from the first packet.
int jpeg_reduction(const AVCodec* decoder, const AVCodecParameters* parameters, const AVPacket* first)
{
    const std::unique_ptr<AVCodecContext, codec_deleter> header(avcodec_alloc_context3(decoder));
    if (!header || avcodec_parameters_to_context(header.get(), parameters) < 0) return 0;
    header->skip_frame = AVDISCARD_ALL;
    header->max_pixels = decoder_pixels;
    if (avcodec_open2(header.get(), decoder, nullptr) < 0) return 0;
    avcodec_send_packet(header.get(), first);
    // libavcodec's profile of a JPEG is the marker of its frame: only the DCT frames (baseline,
    // extended, progressive) have the smaller scales; a lossless one has none.
    constexpr int baseline = 0xC0, progressive = 0xC2;
    if (header->profile < baseline || header->profile > progressive) return 0;
    int reduction = 0;
    while (reduction < decoder->max_lowres && (header->width >> (reduction + 1)) >= 8 * frame_width &&
           (header->height >> (reduction + 1)) >= 8 * frame_height)
        ++reduction;
    return reduction;
}

frame_pointer failed(std::string& error, std::string why)
{
    error = std::move(why);
    return nullptr;
}

} // namespace

std::string size_refusal(int64_t width, int64_t height)
{
    const std::string size = "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > max_picture_side || height > max_picture_side)
        return size + ", wider or higher than the " + std::to_string(max_picture_side) + " that are read";
    return size + ", more than the " + std::to_string(max_picture_pixels) + " that are read";
}

bool too_large(int64_t width, int64_t height)
{
    return width > max_picture_side || height > max_picture_side || width * height > max_picture_pixels;
}

namespace {

// Whether each chunk of an IFF FORM lies within the file (a last chunk may lack its pad byte):
// libavformat's demuxer allocates a text chunk's claimed size, up to 4 GB, before it reads it.
bool iff_chunks_within(std::span<const uint8_t> file)
{
    for (size_t at = 12; at + 8 <= file.size();) {
        const size_t size = get_u32(file.data() + at + 4);
        if (size > file.size() - at - 8) return false;
        at += 8 + size + (size & 1);
    }
    return true;
}

frame_pointer read_picture_file(std::span<const uint8_t> file, std::string& error, std::string_view name,
                                bool& by_name)
{
    refused_width = refused_height = 0;
    // Set once, before any other thread's decoder can log: libavutil keeps the callback in a
    // plain variable that every av_log() reads.
    static std::once_flag catching;
    std::call_once(catching, [] { av_log_set_callback(catch_refused_size); });

    memory_file memory = {file, 0};
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(io_buffer_size));
    if (!buffer) return failed(error, reason(AVERROR(ENOMEM)));
    const std::unique_ptr<AVIOContext, io_deleter> io(
        avio_alloc_context(buffer, io_buffer_size, 0, &memory, read_memory, nullptr, seek_memory));
    if (!io) {
        av_free(buffer);
        return failed(error, reason(AVERROR(ENOMEM)));
    }

    const AVInputFormat* demuxer = nullptr;
    if (av_probe_input_buffer2(io.get(), &demuxer, "", nullptr, 0, 0) < 0 || !demuxer ||
        std::find(std::begin(picture_demuxers), std::end(picture_demuxers), demuxer->name) ==
            std::end(picture_demuxers)) {
        demuxer = demuxer_by_name(name);
        if (!demuxer) return failed(error, not_a_picture);
        by_name = true;
        avio_seek(io.get(), 0, SEEK_SET);
    }

    // A GIF is read by giflib, which gives its indices where libavcodec gives colours.
    if (demuxer->name == std::string_view("gif") || demuxer->name == std::string_view("gif_pipe"))
        return read_gif(file, error);

    if (demuxer->name == std::string_view("iff") && !iff_chunks_within(file)) return failed(error, picture_damaged);

    AVFormatContext* opened = avformat_alloc_context();
    if (!opened) return failed(error, reason(AVERROR(ENOMEM)));
    opened->pb = io.get();
    opened->io_open = refuse_opening;
    if (const int code = avformat_open_input(&opened, "", demuxer, nullptr); code < 0)
        return failed(error, code == AVERROR_INVALIDDATA ? picture_damaged : reason(code));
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
    codec->max_pixels = decoder_pixels;
    codec->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
    if (decoder->id != AV_CODEC_ID_TIFF) codec->err_recognition |= AV_EF_EXPLODE;

    const std::unique_ptr<AVPacket, packet_deleter> packet(av_packet_alloc());
    frame_pointer frame(av_frame_alloc());
    if (!packet || !frame) return failed(error, reason(AVERROR(ENOMEM)));
    // A large JPEG is decoded at a smaller scale, which its decoder makes in a fraction of the
    // time; its first packet is read for that, and decoded first.
    bool packet_read = false;
    if (decoder->id == AV_CODEC_ID_MJPEG) {
        if (const int code = av_read_frame(format.get(), packet.get()); code < 0)
            return failed(error, decode_failure(code, *codec));
        packet_read = true;
        if (packet->stream_index == stream) codec->lowres = jpeg_reduction(decoder, parameters, packet.get());
    }
    if (const int code = avcodec_open2(codec.get(), decoder, nullptr); code < 0) return failed(error, reason(code));

    // Packets go in until the first frame comes out; at the end of the file the decoder is
    // drained of any that it holds back.
    for (bool ended = false;;) {
        if (!ended) {
            const int code = packet_read ? 0 : av_read_frame(format.get(), packet.get());
            packet_read = false;
            if (code < 0 && code != AVERROR_EOF) return failed(error, decode_failure(code, *codec));
            ended = code == AVERROR_EOF;
            if (!ended && packet->stream_index != stream) {
                av_packet_unref(packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(codec.get(), ended ? nullptr : packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) return failed(error, decode_failure(sent, *codec));
        }
        const int code = avcodec_receive_frame(codec.get(), frame.get());
        if (code == AVERROR(EAGAIN) && !ended) continue;
        if (code < 0) return failed(error, decode_failure(code, *codec));
        if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
            return failed(error, decode_failure(AVERROR_INVALIDDATA, *codec));
        if (frame->width <= 0 || frame->height <= 0) return failed(error, "the picture has no pixels");
        if (too_large(frame->width, frame->height)) return failed(error, size_refusal(frame->width, frame->height));
        return frame;
    }
}

} // namespace

frame_pointer read_picture(std::span<const uint8_t> file, std::string& error, std::string_view name)
{
    // A file that only its name took for a picture, and that does not read as one, is not one.
    bool by_name = false;
    frame_pointer picture = read_picture_file(file, error, name, by_name);
    if (!picture && by_name && error == picture_damaged) error = not_a_picture;
    return picture;
}
