#include "gles_frame_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "bitmap.h"
#include "inode.h"
#include "light.h"
#include "mesh.h"
#include "mtl.h"
#include "rasteriser.h"
#include "stdmat.h"

namespace {

// The host's rasteriser's near plane; it has no far plane, this one is far
// beyond any scene the benchmark draws.
constexpr float kNear = 0.01f;
constexpr float kFar = 1000.0f;

// Positions arrive in view space (the camera looks down -Z); the projection
// is the host's: |scale| is 1 / tan(fov / 2) across, that times the aspect
// ratio up.
const char* const kVertexShader = R"(
attribute vec3 position;
attribute vec2 uv;
attribute vec3 light;
uniform vec2 scale;
uniform vec2 depth;
varying vec2 vUv;
varying vec3 vLight;
void main() {
  vUv = uv;
  vLight = light;
  gl_Position = vec4(position.xy * scale, position.z * depth.x + depth.y, -position.z);
}
)";

// The host's surface: the diffuse colour mixed with the diffuse map by its
// amount, the opacity map's grey level by its amount, lit light mixed with
// unlit colour by self-illumination. Below half cover the fragment is
// discarded (an alpha test, not blending).
const char* const kFragmentShader = R"(
precision mediump float;
uniform sampler2D diffuseMap;
uniform sampler2D opacityMap;
uniform vec3 diffuse;
uniform float diffuseAmount;
uniform float opacity;
uniform float opacityAmount;
uniform float selfIllum;
varying vec2 vUv;
varying vec3 vLight;
void main() {
  vec2 at = vec2(vUv.x, 1.0 - vUv.y);
  vec3 m = texture2D(opacityMap, at).rgb;
  float a = opacity * (1.0 + ((m.r + m.g + m.b) / 3.0 - 1.0) * opacityAmount);
  if (a < 0.5) discard;
  vec3 base = mix(diffuse, texture2D(diffuseMap, at).rgb, diffuseAmount);
  gl_FragColor = vec4(base * (vLight + (1.0 - vLight) * selfIllum), 1.0);
}
)";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool HasWord(const char* list, const char* word) {
  if (list == nullptr) return false;
  const std::size_t n = std::strlen(word);
  for (const char* p = std::strstr(list, word); p != nullptr; p = std::strstr(p + 1, word)) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// A map tree as its texture is built from it, as the host's rasteriser
// samples it: a bitmap map's image (black where the map has none), or a mix
// map's two sub-maps mixed by its amount (mixing the two images first is
// the same as mixing their samples).
struct MapSource {
  const Bitmap* image = nullptr;
  bool mix = false;
  std::unique_ptr<MapSource> mixed[2];
  float amount = 0;
  mutable std::vector<std::uint8_t> other;  // a mix map's second row

  // The size the texture takes from this map: its image's, or the first
  // mixed map's that has one; 0 x 0 without.
  std::pair<int, int> Size() const {
    if (image != nullptr) return {image->Width(), image->Height()};
    for (const auto& m : mixed) {
      if (m && m->Size().first > 0) return m->Size();
    }
    return {0, 0};
  }

  // The map's picture, |w| x |h| (its Size) 8-bit RGBA pixels, rows top to
  // bottom: a 32-bit image's own bytes as they are (|held| keeps them),
  // anything else made into |buffer|.
  const std::uint8_t* Pixels(int w, int h, std::shared_ptr<const std::uint8_t[]>& held,
                             std::vector<std::uint8_t>& buffer, std::vector<std::uint8_t>& scratch) const {
    if (!mix && image != nullptr && image->Storage() != nullptr) {
      held = image->Storage()->SharePixels32();
      if (held) return held.get();
    }
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    buffer.resize(rowBytes * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) Row(y, w, h, &buffer[static_cast<std::size_t>(y) * rowBytes], scratch);
    return buffer.data();
  }

  // Row |y| of a |w| x |h| picture of the map, 8-bit RGBA into |out|; the
  // nearest pixel where the map's image has another size (a mix map's
  // second image may).
  void Row(int y, int w, int h, std::uint8_t* out, std::vector<std::uint8_t>& scratch) const {
    const std::size_t bytes = static_cast<std::size_t>(w) * 4;
    if (mix) {
      other.resize(bytes);
      RowOrBlack(mixed[0].get(), y, w, h, out, scratch);
      RowOrBlack(mixed[1].get(), y, w, h, other.data(), scratch);
      for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(static_cast<float>(out[i]) +
                                           static_cast<float>(other[i] - out[i]) * amount + 0.5f);
      }
      return;
    }
    if (image == nullptr) {
      Black(out, w);
      return;
    }
    const int iw = image->Width(), ih = image->Height();
    BitmapStorage* storage = image->Storage();
    if (iw == w && ih == h) {
      if (storage == nullptr || !storage->GetStorageRow8(0, y, w, out)) std::memset(out, 0, bytes);
      return;
    }
    scratch.resize(static_cast<std::size_t>(iw) * 4);
    if (storage == nullptr ||
        !storage->GetStorageRow8(0, static_cast<int>(static_cast<long long>(y) * ih / h), iw, scratch.data())) {
      std::memset(out, 0, bytes);
      return;
    }
    for (int x = 0; x < w; ++x) {
      std::memcpy(out + static_cast<std::size_t>(x) * 4,
                  &scratch[static_cast<std::size_t>(static_cast<long long>(x) * iw / w) * 4], 4);
    }
  }

  static void Black(std::uint8_t* out, int w) {
    for (int x = 0; x < w; ++x) {
      out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = 0;
      out[4 * x + 3] = 255;
    }
  }
  static void RowOrBlack(const MapSource* m, int y, int w, int h, std::uint8_t* out,
                         std::vector<std::uint8_t>& scratch) {
    if (m != nullptr) {
      m->Row(y, w, h, out, scratch);
    } else {
      Black(out, w);
    }
  }
};

// The source of |map| at |t|; null for a kind of map the texture cannot be
// made of.
std::unique_ptr<MapSource> SourceOf(Texmap* map, TimeValue t) {
  auto source = std::make_unique<MapSource>();
  if (auto* bitmapMap = dynamic_cast<BitmapTex*>(map)) {
    const Bitmap* bm = bitmapMap->GetBitmap(t);
    if (bm != nullptr && bm->Width() > 0 && bm->Height() > 0) source->image = bm;
    return source;
  }
  if (auto* mix = dynamic_cast<MultiTex*>(map)) {
    source->mix = true;
    source->amount = std::clamp(mix->GetMixAmount(t), 0.0f, 1.0f);
    for (int i = 0; i < 2; ++i) {
      Texmap* sub = mix->NumSubTexmaps() > i ? mix->GetSubTexmap(i) : nullptr;
      if (sub != nullptr) source->mixed[i] = SourceOf(sub, t);
    }
    return source;
  }
  return nullptr;
}

// What one face is drawn with: the face material as the host's rasteriser
// resolves it, and sources of its maps (null where none could be made).
struct Surface {
  FaceMaterial values;
  std::unique_ptr<MapSource> diffuseMap;
  std::unique_ptr<MapSource> opacityMap;
};

Surface ResolveSurface(Mtl* mtl, MtlID id, TimeValue t) {
  Surface s;
  s.values = ResolveFaceMaterial(mtl, id, t);
  if (s.values.diffuseMap != nullptr) s.diffuseMap = SourceOf(s.values.diffuseMap, t);
  if (s.values.opacityMap != nullptr) s.opacityMap = SourceOf(s.values.opacityMap, t);
  return s;
}

GLuint CompileShader(GLenum kind, const char* source, std::string* error) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    *error = std::string(kind == GL_VERTEX_SHADER ? "the vertex" : "the fragment") + " shader does not compile: " + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

struct GlesFrameRenderer::Gl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint framebuffer = 0, colour = 0, depth = 0, program = 0;
  GLint position = -1, uv = -1, light = -1;
  GLint scale = -1, depthTerms = -1, diffuse = -1, diffuseAmount = -1, opacity = -1, opacityAmount = -1,
        selfIllum = -1, diffuseMap = -1, opacityMap = -1;
  GLuint blank = 0;  // a white 1 x 1 texture for a surface without a map
  // One texture per map drawn in a frame, reused frame after frame; their
  // sizes as last uploaded.
  std::vector<GLuint> textures;
  std::vector<std::pair<int, int>> sizes;
  std::size_t nextTexture = 0;

  View view;
  std::vector<RenderLight> lights;
  Color ambient;
  std::vector<float> vertices;  // view position, uv, light: 8 floats a vertex
  std::vector<std::uint8_t> texels, scratch;

  // Uploads the image of |source| as the frame's next texture and binds it
  // on texture unit |unit|; binds the white texture without a source.
  void BindMap(int unit, const MapSource* source, StepSeconds& steps, long long& uploads) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    if (source == nullptr) {
      glBindTexture(GL_TEXTURE_2D, blank);
      return;
    }
    auto start = std::chrono::steady_clock::now();
    const std::pair<int, int> size = source->Size();
    const int w = std::max(1, size.first), h = std::max(1, size.second);
    const std::pair<int, int> made(w, h);
    std::shared_ptr<const std::uint8_t[]> held;
    const std::uint8_t* pixels = source->Pixels(w, h, held, texels, scratch);
    steps.textures += SecondsSince(start);

    start = std::chrono::steady_clock::now();
    if (nextTexture == textures.size()) {
      GLuint texture = 0;
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      textures.push_back(texture);
      sizes.emplace_back(0, 0);
    }
    const std::size_t k = nextTexture++;
    glBindTexture(GL_TEXTURE_2D, textures[k]);
    // The image is uploaded again every frame; its storage is made anew only
    // when its size changes.
    if (sizes[k] != made) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      sizes[k] = made;
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    steps.uploads += SecondsSince(start);
    ++uploads;
  }

  ~Gl() {
    if (display == EGL_NO_DISPLAY) return;
    if (context != EGL_NO_CONTEXT) {
      if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
      if (blank != 0) glDeleteTextures(1, &blank);
      if (program != 0) glDeleteProgram(program);
      if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
      if (colour != 0) glDeleteRenderbuffers(1, &colour);
      if (depth != 0) glDeleteRenderbuffers(1, &depth);
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
    }
    // Terminating lets the driver go with its threads, so that the next
    // renderer opened starts it again with its own thread count.
    eglTerminate(display);
    eglReleaseThread();
  }
};

GlesFrameRenderer::GlesFrameRenderer(int width, int height, Color background)
    : width_(width), height_(height), background_(background), gl_(std::make_unique<Gl>()) {}

GlesFrameRenderer::~GlesFrameRenderer() = default;

std::unique_ptr<GlesFrameRenderer> GlesFrameRenderer::Open(int width, int height, int threads, Color background,
                                                           std::string* error) {
  std::unique_ptr<GlesFrameRenderer> r(new GlesFrameRenderer(width, height, background));
  Gl& g = *r->gl_;
  // Mesa reads these when its driver starts: software rendering, llvmpipe,
  // its thread count; and no shader cache written under the user's home.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  setenv("LP_NUM_THREADS", std::to_string(std::max(0, threads)).c_str(), 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);

  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!HasWord(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    *error = "EGL offers no surfaceless platform (EGL_MESA_platform_surfaceless): Mesa's EGL (libegl-mesa0) is "
             "not installed";
    return nullptr;
  }
  g.display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (g.display == EGL_NO_DISPLAY) {
    *error = "eglGetPlatformDisplay(surfaceless) failed: EGL error " + Hex(eglGetError());
    return nullptr;
  }
  EGLint major = 0, minor = 0;
  if (eglInitialize(g.display, &major, &minor) != EGL_TRUE) {
    const EGLint e = eglGetError();
    g.display = EGL_NO_DISPLAY;  // nothing to terminate
    *error = "eglInitialize on the surfaceless platform failed (EGL error " + Hex(e) +
             "): no software driver (libgl1-mesa-dri provides llvmpipe)";
    return nullptr;
  }
  const char* displayExtensions = eglQueryString(g.display, EGL_EXTENSIONS);
  if (!HasWord(displayExtensions, "EGL_KHR_surfaceless_context")) {
    *error = "the EGL display cannot make a context current without a surface (EGL_KHR_surfaceless_context)";
    return nullptr;
  }
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
    *error = "eglBindAPI(OpenGL ES) failed: EGL error " + Hex(eglGetError());
    return nullptr;
  }
  // A surfaceless display's configurations are for buffers off screen (a
  // configuration asks for a window unless told otherwise).
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (eglChooseConfig(g.display, configAttributes, &config, 1, &configs) != EGL_TRUE || configs < 1) {
    *error = "no EGL configuration of the surfaceless display renders OpenGL ES 2";
    return nullptr;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  g.context = eglCreateContext(g.display, config, EGL_NO_CONTEXT, contextAttributes);
  if (g.context == EGL_NO_CONTEXT) {
    *error = "eglCreateContext(OpenGL ES 2) failed: EGL error " + Hex(eglGetError());
    return nullptr;
  }
  if (eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, g.context) != EGL_TRUE) {
    *error = "eglMakeCurrent without a surface failed: EGL error " + Hex(eglGetError());
    return nullptr;
  }
  const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  r->rendererName_ = name != nullptr ? name : "";
  if (r->rendererName_.find("llvmpipe") == std::string::npos) {
    *error = "the OpenGL ES renderer is '" + r->rendererName_ + "', not llvmpipe";
    return nullptr;
  }
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!HasWord(extensions, "GL_OES_rgb8_rgba8")) {
    *error = "llvmpipe offers no RGBA8 colour buffer (GL_OES_rgb8_rgba8)";
    return nullptr;
  }

  glGenRenderbuffers(1, &g.colour);
  glBindRenderbuffer(GL_RENDERBUFFER, g.colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
  glGenRenderbuffers(1, &g.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, g.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, HasWord(extensions, "GL_OES_depth24") ? GL_DEPTH_COMPONENT24_OES
                                                                              : GL_DEPTH_COMPONENT16,
                        width, height);
  glGenFramebuffers(1, &g.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g.colour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g.depth);
  if (const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER); status != GL_FRAMEBUFFER_COMPLETE) {
    *error = "the " + std::to_string(width) + " x " + std::to_string(height) +
             " framebuffer is incomplete: status " + Hex(status);
    return nullptr;
  }

  const GLuint vs = CompileShader(GL_VERTEX_SHADER, kVertexShader, error);
  if (vs == 0) return nullptr;
  const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, kFragmentShader, error);
  if (fs == 0) {
    glDeleteShader(vs);
    return nullptr;
  }
  g.program = glCreateProgram();
  glAttachShader(g.program, vs);
  glAttachShader(g.program, fs);
  glLinkProgram(g.program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = GL_FALSE;
  glGetProgramiv(g.program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char log[1024] = {};
    glGetProgramInfoLog(g.program, sizeof log, nullptr, log);
    *error = std::string("the shaders do not link: ") + log;
    return nullptr;
  }
  glUseProgram(g.program);
  g.position = glGetAttribLocation(g.program, "position");
  g.uv = glGetAttribLocation(g.program, "uv");
  g.light = glGetAttribLocation(g.program, "light");
  g.scale = glGetUniformLocation(g.program, "scale");
  g.depthTerms = glGetUniformLocation(g.program, "depth");
  g.diffuse = glGetUniformLocation(g.program, "diffuse");
  g.diffuseAmount = glGetUniformLocation(g.program, "diffuseAmount");
  g.opacity = glGetUniformLocation(g.program, "opacity");
  g.opacityAmount = glGetUniformLocation(g.program, "opacityAmount");
  g.selfIllum = glGetUniformLocation(g.program, "selfIllum");
  g.diffuseMap = glGetUniformLocation(g.program, "diffuseMap");
  g.opacityMap = glGetUniformLocation(g.program, "opacityMap");
  glUniform1i(g.diffuseMap, 0);
  glUniform1i(g.opacityMap, 1);
  glUniform2f(g.depthTerms, (kFar + kNear) / (kNear - kFar), 2.0f * kFar * kNear / (kNear - kFar));

  const std::uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &g.blank);
  glBindTexture(GL_TEXTURE_2D, g.blank);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  glViewport(0, 0, width, height);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);  // one-sided faces are left out on the CPU, as the host does
  glDisable(GL_BLEND);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
    *error = "setting up the OpenGL ES state failed: GL error " + Hex(e);
    return nullptr;
  }
  return r;
}

bool GlesFrameRenderer::FrameBegins(int, TimeValue t, const View& view) {
  Gl& g = *gl_;
  g.view = view;
  g.nextTexture = 0;
  // The lights as the host's frame renderer takes them.
  g.lights = SceneLights(t);
  g.ambient = Color(0.15f, 0.15f, 0.15f);
  if (g.lights.empty()) {
    g.lights.push_back(DefaultKeyLight(view));
    g.ambient = Color(0.35f, 0.35f, 0.35f);
  }
  const float across = 1.0f / std::tan(std::clamp(view.fov, 0.01f, 3.1f) * 0.5f);
  glUniform2f(g.scale, across, across * static_cast<float>(width_) / static_cast<float>(height_));
  glClearColor(background_.r, background_.g, background_.b, 1.0f);
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return true;
}

bool GlesFrameRenderer::NodeRendered(const RenderedNode& n) {
  // A light's pass draws a shadow map in the host's renderer; there is none
  // here.
  if (n.mesh == nullptr || n.shadowLight != nullptr) return true;
  Gl& g = *gl_;
  const Mesh& mesh = *n.mesh;
  const Matrix3 toView = n.node->GetObjectTM(n.time) * g.view.worldToView;

  struct ViewLight {
    RenderLight::Kind kind;
    Point3 where;  // position, or the direction towards the light
    Color color;
  };
  std::vector<ViewLight> lights;
  for (const RenderLight& l : g.lights) {
    if (l.light != nullptr && !l.light->Illuminates(n.node)) continue;
    if (l.kind == RenderLight::Kind::kOmni) {
      lights.push_back({l.kind, l.position * g.view.worldToView, l.color});
    } else {
      lights.push_back({l.kind, -VectorTransform(g.view.worldToView, l.direction).Normalize(), l.color});
    }
  }

  // The faces by material index, each list drawn with its surface.
  Mtl* mtl = n.node->GetMtl();
  std::map<MtlID, std::pair<Surface, std::vector<float>>> groups;
  const int nv = mesh.getNumVerts();
  const bool textured = mesh.getNumTVFaces() == mesh.getNumFaces();
  for (int f = 0; f < mesh.getNumFaces(); ++f) {
    const Face& mf = mesh.faces[static_cast<std::size_t>(f)];
    if (mf.v[0] >= static_cast<DWORD>(nv) || mf.v[1] >= static_cast<DWORD>(nv) || mf.v[2] >= static_cast<DWORD>(nv))
      continue;
    auto group = groups.find(mf.getMatID());
    if (group == groups.end()) {
      group = groups.emplace(mf.getMatID(), std::make_pair(ResolveSurface(mtl, mf.getMatID(), n.time), std::vector<float>()))
                  .first;
    }
    const Surface& s = group->second.first;
    Point3 p[3];
    float uv[3][2] = {};
    for (int i = 0; i < 3; ++i) {
      p[i] = mesh.verts[mf.v[i]] * toView;
      if (textured) {
        const DWORD tvi = mesh.tvFace[static_cast<std::size_t>(f)].t[i];
        if (tvi < static_cast<DWORD>(mesh.getNumTVerts())) {
          uv[i][0] = mesh.tVerts[tvi].x;
          uv[i][1] = mesh.tVerts[tvi].y;
        }
      }
    }
    Point3 normal = CrossProd(p[1] - p[0], p[2] - p[0]).Normalize();
    const Point3 centre = (p[0] + p[1] + p[2]) / 3.0f;
    if (DotProd(normal, -centre) < 0.0f) {
      if (!s.values.twoSided) continue;
      normal = -normal;
    }
    // Flat diffuse light per face.
    Color light = g.ambient;
    for (const ViewLight& l : lights) {
      const Point3 toLight = l.kind == RenderLight::Kind::kOmni ? (l.where - centre).Normalize() : l.where;
      light = light + l.color * std::max(0.0f, DotProd(normal, toLight));
    }
    std::vector<float>& v = group->second.second;
    for (int i = 0; i < 3; ++i) {
      v.insert(v.end(), {p[i].x, p[i].y, p[i].z, uv[i][0], uv[i][1], light.r, light.g, light.b});
    }
  }

  for (auto& [id, group] : groups) {
    const Surface& s = group.first;
    const std::vector<float>& v = group.second;
    if (v.empty()) continue;
    g.BindMap(0, s.diffuseMap.get(), steps_, uploads_);
    g.BindMap(1, s.opacityMap.get(), steps_, uploads_);
    glUniform3f(g.diffuse, s.values.diffuse.r, s.values.diffuse.g, s.values.diffuse.b);
    glUniform1f(g.diffuseAmount, s.diffuseMap ? s.values.diffuseAmount : 0.0f);
    glUniform1f(g.opacity, s.values.opacity);
    glUniform1f(g.opacityAmount, s.opacityMap ? s.values.opacityAmount : 0.0f);
    glUniform1f(g.selfIllum, s.values.selfIllum);
    constexpr GLsizei kStride = 8 * sizeof(float);
    glEnableVertexAttribArray(static_cast<GLuint>(g.position));
    glEnableVertexAttribArray(static_cast<GLuint>(g.uv));
    glEnableVertexAttribArray(static_cast<GLuint>(g.light));
    glVertexAttribPointer(static_cast<GLuint>(g.position), 3, GL_FLOAT, GL_FALSE, kStride, v.data());
    glVertexAttribPointer(static_cast<GLuint>(g.uv), 2, GL_FLOAT, GL_FALSE, kStride, v.data() + 3);
    glVertexAttribPointer(static_cast<GLuint>(g.light), 3, GL_FLOAT, GL_FALSE, kStride, v.data() + 5);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size() / 8));
  }
  return true;
}

bool GlesFrameRenderer::FrameEnds(int, TimeValue) {
  rgba_.resize(static_cast<std::size_t>(width_) * height_ * 4);
  const auto start = std::chrono::steady_clock::now();
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
  steps_.readBack += SecondsSince(start);
  rgb_.clear();
  return glGetError() == GL_NO_ERROR;
}

const std::vector<std::uint8_t>& GlesFrameRenderer::LastFrameRgb() {
  if (rgb_.empty() && !rgba_.empty()) {
    // Read back bottom row first; the host's frames run top to bottom.
    rgb_.resize(static_cast<std::size_t>(width_) * height_ * 3);
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* from = &rgba_[static_cast<std::size_t>(height_ - 1 - y) * width_ * 4];
      std::uint8_t* to = &rgb_[static_cast<std::size_t>(y) * width_ * 3];
      for (int x = 0; x < width_; ++x) {
        to[3 * x] = from[4 * x];
        to[3 * x + 1] = from[4 * x + 1];
        to[3 * x + 2] = from[4 * x + 2];
      }
    }
  }
  return rgb_;
}
