// Reading a video back with FFmpeg's libraries, independently of the
// writer minihost uses: the stream's codec, size, frame rate and container
// frame count, every frame decoded and counted, and one frame converted to
// RGB as the stream's colour tags say.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace videotest {

struct VideoFacts {
  std::string container;  // the demuxer's name
  std::string codec;      // "h264", "vp9", "vp8"
  std::string pixelFormat;
  int width = 0, height = 0;
  AVRational rate{0, 1};        // the stream's average frame rate
  std::int64_t streamFrames = 0;  // what the container says (0: not said)
  int decodedFrames = 0;
  std::vector<std::uint8_t> rgb;  // the kept frame, width * height * 3
};

// Reads |path|, keeping decoded frame |keep| (counted from 0) as RGB.
inline bool ReadVideo(const std::string& path, int keep, VideoFacts* facts, std::string* error) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    *error = "cannot open " + path;
    return false;
  }
  bool ok = avformat_find_stream_info(format, nullptr) >= 0;
  const int index = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* sws = nullptr;
  if (index < 0) {
    *error = "no video stream";
    ok = false;
  } else {
    AVStream* stream = format->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    ok = codec != nullptr && avcodec_parameters_to_context(codec, stream->codecpar) >= 0 &&
         avcodec_open2(codec, decoder, nullptr) >= 0;
    if (!ok) *error = "no decoder";
    facts->container = format->iformat->name;
    facts->codec = avcodec_get_name(stream->codecpar->codec_id);
    facts->width = stream->codecpar->width;
    facts->height = stream->codecpar->height;
    facts->rate = stream->avg_frame_rate;
    facts->streamFrames = stream->nb_frames;
    const char* pf = av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream->codecpar->format));
    facts->pixelFormat = pf != nullptr ? pf : "";
  }
  const auto take = [&]() {
    while (avcodec_receive_frame(codec, frame) >= 0) {
      if (facts->decodedFrames == keep) {
        sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                             frame->height, AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
        sws_setColorspaceDetails(sws, sws_getCoefficients(space), frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        facts->rgb.assign(static_cast<std::size_t>(frame->width) * frame->height * 3, 0);
        std::uint8_t* planes[1] = {facts->rgb.data()};
        const int strides[1] = {3 * frame->width};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
      }
      ++facts->decodedFrames;
    }
  };
  while (ok && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0) take();
    av_packet_unref(packet);
  }
  if (ok) {
    avcodec_send_packet(codec, nullptr);
    take();
  }
  sws_freeContext(sws);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return ok;
}

// The peak signal-to-noise ratio of |a| against |b| (same size), in dB.
inline double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = a.empty() ? 0 : sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace videotest
