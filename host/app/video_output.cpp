#include "video_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/file_replace.h"

namespace {

constexpr int kIoBufferSize = 1 << 16;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The libraries' own log lines would break a render's one-line messages;
// every failure is reported by the caller instead.
void QuietLibraries() {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
}

}  // namespace

struct VideoWriter::Impl {
  std::string path;
  FileReplacement file;
  int fd = -1;
  int ioErrno = 0;  // the first failed write or seek of the file
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVIOContext* io = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int width = 0, height = 0;
  std::int64_t next = 0;
  std::string codecName;

  ~Impl() { Release(); }

  // Frees what the libraries hold; the temporary file stays with |file|.
  void Release() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(sws);
    sws = nullptr;
    avcodec_free_context(&codec);
    if (format != nullptr) {
      format->pb = nullptr;
      avformat_free_context(format);
      format = nullptr;
    }
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  std::string Named(const std::string& what) const { return "the video '" + path + "': " + what; }

  // Why a write failed: the file's own error where there is one.
  std::string WriteFailure(int code) const {
    return Named("cannot write: " + (ioErrno != 0 ? std::string(std::strerror(ioErrno)) : AvError(code)));
  }

#if LIBAVFORMAT_VERSION_MAJOR >= 61
  static int WritePacket(void* opaque, const std::uint8_t* buffer, int size) {
#else
  static int WritePacket(void* opaque, std::uint8_t* buffer, int size) {
#endif
    Impl* self = static_cast<Impl*>(opaque);
    int done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd, buffer + done, static_cast<std::size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (self->ioErrno == 0) self->ioErrno = n < 0 ? errno : EIO;
        return AVERROR(self->ioErrno);
      }
      done += static_cast<int>(n);
    }
    return size;
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    Impl* self = static_cast<Impl*>(opaque);
    if (whence & AVSEEK_SIZE) {
      struct stat st;
      if (::fstat(self->fd, &st) != 0) return AVERROR(errno);
      return st.st_size;
    }
    const off_t at = ::lseek(self->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    if (at < 0) {
      if (self->ioErrno == 0) self->ioErrno = errno;
      return AVERROR(errno);
    }
    return at;
  }

  // Sends |input| (null: the end) to the encoder and writes every packet it
  // hands back.
  bool Encode(const AVFrame* input, std::string* error) {
    int r = avcodec_send_frame(codec, input);
    if (r < 0) {
      *error = Named("the encoder refused a frame: " + AvError(r));
      return false;
    }
    for (;;) {
      r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        *error = Named("the encoder failed: " + AvError(r));
        return false;
      }
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(format, packet);
      if (r < 0) {
        *error = WriteFailure(r);
        return false;
      }
    }
  }
};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() { Abandon(); }

bool VideoWriter::Open(const std::string& path, int width, int height, int rateNum, int rateDen,
                       std::string* error) {
  QuietLibraries();
  Abandon();
  impl_ = std::make_unique<Impl>();
  Impl& v = *impl_;
  v.path = path;
  v.width = width;
  v.height = height;
  const auto fail = [this, error](const std::string& why) {
    *error = why;
    Abandon();
    return false;
  };
  const std::string ext = LowerExtension(path);
  const bool mp4 = ext == ".mp4";
  if (!mp4 && ext != ".webm") return fail(v.Named("a video is a .mp4 or .webm file"));
  if (width < 1 || height < 1 || rateNum < 1 || rateDen < 1) return fail(v.Named("no frame size or rate"));

  static const char* const kMp4Encoders[] = {"libx264", nullptr};
  static const char* const kWebmEncoders[] = {"libvpx-vp9", "libvpx", nullptr};
  const AVCodec* encoder = nullptr;
  for (const char* const* name = mp4 ? kMp4Encoders : kWebmEncoders; *name != nullptr && encoder == nullptr; ++name)
    encoder = avcodec_find_encoder_by_name(*name);
  if (encoder == nullptr) encoder = avcodec_find_encoder(mp4 ? AV_CODEC_ID_H264 : AV_CODEC_ID_VP9);
  if (encoder == nullptr) {
    return fail(v.Named(std::string("the FFmpeg libraries have no ") + (mp4 ? "H.264" : "VP9 or VP8") + " encoder"));
  }
  v.codecName = encoder->name;

  int r = avformat_alloc_output_context2(&v.format, nullptr, mp4 ? "mp4" : "webm", nullptr);
  if (r < 0 || v.format == nullptr) return fail(v.Named("no muxer: " + AvError(r)));
  v.stream = avformat_new_stream(v.format, nullptr);
  v.codec = avcodec_alloc_context3(encoder);
  v.frame = av_frame_alloc();
  v.packet = av_packet_alloc();
  if (v.stream == nullptr || v.codec == nullptr || v.frame == nullptr || v.packet == nullptr)
    return fail(v.Named("out of memory"));

  AVCodecContext* c = v.codec;
  c->width = width;
  c->height = height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{rateDen, rateNum};
  c->framerate = AVRational{rateNum, rateDen};
  // A key frame every two seconds, so that a player can seek.
  c->gop_size = std::max(1, 2 * rateNum / rateDen);
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  if (v.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (v.codecName == "libx264") {
    // Constant quality that looks like the frames themselves.
    av_dict_set(&options, "crf", "18", 0);
    av_dict_set(&options, "preset", "medium", 0);
  } else if (v.codecName == "libvpx-vp9") {
    c->bit_rate = 0;
    av_dict_set(&options, "crf", "24", 0);
    av_dict_set(&options, "deadline", "good", 0);
    av_dict_set(&options, "cpu-used", "4", 0);
    av_dict_set(&options, "row-mt", "1", 0);
  } else if (v.codecName == "libvpx") {
    c->bit_rate = 8000000;
    av_dict_set(&options, "crf", "8", 0);
    av_dict_set(&options, "deadline", "good", 0);
    av_dict_set(&options, "cpu-used", "4", 0);
  }
  r = avcodec_open2(c, encoder, &options);
  av_dict_free(&options);
  if (r < 0) return fail(v.Named("the " + v.codecName + " encoder cannot be opened: " + AvError(r)));
  r = avcodec_parameters_from_context(v.stream->codecpar, c);
  if (r < 0) return fail(v.Named(AvError(r)));
  v.stream->time_base = c->time_base;
  v.stream->avg_frame_rate = c->framerate;

  if (!v.file.Begin(path)) return fail(v.Named(std::string("cannot make a file beside it: ") + std::strerror(v.file.errorNumber())));
  v.fd = fileno(v.file.file());
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return fail(v.Named("out of memory"));
  v.io = avio_alloc_context(buffer, kIoBufferSize, 1, &v, nullptr, &Impl::WritePacket, &Impl::Seek);
  if (v.io == nullptr) {
    av_free(buffer);
    return fail(v.Named("out of memory"));
  }
  v.format->pb = v.io;
  r = avformat_write_header(v.format, nullptr);
  if (r < 0) return fail(v.WriteFailure(r));

  v.sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                         SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (v.sws == nullptr) return fail(v.Named("no RGB to yuv420p conversion"));
  // Full-range RGB into limited-range BT.709, as the stream is tagged.
  sws_setColorspaceDetails(v.sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                           1 << 16, 1 << 16);
  v.frame->format = AV_PIX_FMT_YUV420P;
  v.frame->width = width;
  v.frame->height = height;
  r = av_frame_get_buffer(v.frame, 0);
  if (r < 0) return fail(v.Named("out of memory"));
  return true;
}

bool VideoWriter::AddFrame(const std::uint8_t* rgb, std::string* error) {
  if (!impl_) {
    *error = "no video is open";
    return false;
  }
  Impl& v = *impl_;
  int r = av_frame_make_writable(v.frame);
  if (r < 0) {
    *error = v.Named("out of memory");
    Abandon();
    return false;
  }
  const std::uint8_t* planes[1] = {rgb};
  const int strides[1] = {3 * v.width};
  sws_scale(v.sws, planes, strides, 0, v.height, v.frame->data, v.frame->linesize);
  v.frame->pts = v.next++;
  if (!v.Encode(v.frame, error)) {
    Abandon();
    return false;
  }
  return true;
}

bool VideoWriter::Finish(std::string* error) {
  if (!impl_) {
    *error = "no video is open";
    return false;
  }
  Impl& v = *impl_;
  if (!v.Encode(nullptr, error)) {
    Abandon();
    return false;
  }
  int r = av_write_trailer(v.format);
  avio_flush(v.io);
  if (r >= 0 && v.io->error < 0) r = v.io->error;
  if (r < 0 || v.ioErrno != 0) {
    *error = v.WriteFailure(r);
    Abandon();
    return false;
  }
  v.Release();
  if (!v.file.Commit()) {
    *error = v.Named(std::string("cannot complete the file: ") + std::strerror(v.file.errorNumber()));
    Abandon();
    return false;
  }
  impl_.reset();
  return true;
}

void VideoWriter::Abandon() {
  if (!impl_) return;
  impl_->Release();
  impl_->file.Abandon();
  impl_.reset();
}

int VideoWriter::FramesAdded() const { return impl_ ? static_cast<int>(impl_->next) : 0; }

std::string VideoWriter::CodecName() const { return impl_ ? impl_->codecName : std::string(); }
