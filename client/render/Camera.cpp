// Cameras: matrices, view volume, picking, culling, the ground scan, the shadow camera and
// render targets.
#include "render/Camera.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/GLExtensions.h"
#include "platform/GLWindow.h"
#include "sys/FatalError.h"

namespace {

// Sets up camera projections with fixed-function OpenGL and reads the projection, modelview and
// viewport back, so that picking, culling and a row-by-row ground scan can run on the CPU. Apply
// loads the matrices and viewport, and ComputeFrustum then unprojects the screen rectangle's
// corners into eight world points and four side-plane normals; IsSphereVisible,
// BeginVisibleAreaScan and NextVisibleRow read those corners, so Apply must run before them.
// SetUpShadowCamera fits an orthographic light camera around the game camera's ground footprint
// and stores the matrix that maps the game camera's eye space into the shadow map.
// CreateRenderTargets builds the frame buffers and textures that CopyFrameBufferToTexture fills.
constexpr char kInitErrorTitle[] = "OpenGL Initialization Error";
constexpr char kTooFewTargetsText[] = "Insufficient number of render targets for Frame Buffer Object (FBO)";
constexpr char kFrameBufferErrorText[] = "Error initializing Frame Buffer Object (FBO)";

Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3d Add(const Vec3d& a, const Vec3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3d Scale(const Vec3d& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Unit vector, or zero below a length of 1e-6.
Vec3d Normalized(const Vec3d& a) {
  const double length = std::sqrt(Dot(a, a));
  // Written as a negation so that a NaN length also gives the zero vector.
  if (!(length >= 1e-6)) return {0.0, 0.0, 0.0};
  return Scale(a, 1.0 / length);
}

// Truncation toward zero into the int32 range; NaN gives `fallback`.
int64_t Saturate(double value, int64_t fallback) {
  if (std::isnan(value)) return fallback;
  constexpr double lowest = std::numeric_limits<int32_t>::min();
  constexpr double highest = std::numeric_limits<int32_t>::max();
  // Infinities are clamped here too, e.g. 3e9 gives 2147483647, while -2.7 truncates to -2; the
  // int64 result lets callers subtract 2 or add 1 without overflow.
  if (value <= lowest) return std::numeric_limits<int32_t>::min();
  if (value >= highest) return std::numeric_limits<int32_t>::max();
  return static_cast<int64_t>(std::trunc(value));
}

// Copies the current matrix of the GL state into the 16 doubles in OpenGL's column-major order.
void ReadMatrix(GLenum which, Matrix4d& m) { glGetDoublev(which, m.data()); }

}  // namespace

std::array<float, 2> CutSegmentAtHeight(const Vec3d& a, const Vec3d& b, double h) {
  const double dy = b[1] - a[1];
  // A segment parallel to the plane never reaches it: take its far end.
  if (dy == 0.0 || !std::isfinite(dy)) return {static_cast<float>(b[0]), static_cast<float>(b[2])};
  // The parameter is not clamped, so a height beyond both ends extrapolates along the line; e.g. a
  // at y 10 and b at y 0 with h 0 gives t 1 and b's x and z.
  const double t = (h - a[1]) / dy;
  return {static_cast<float>(a[0] + t * (b[0] - a[0])), static_cast<float>(a[2] + t * (b[2] - a[2]))};
}

// Multiplies the column-major matrix by (p, 1) and divides by w; a w of exactly zero returns x, y
// and z undivided.
Vec3d TransformPointProjective(const Matrix4d& m, const Vec3d& p) {
  const double x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
  const double y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
  const double z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
  const double w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
  if (w == 0.0) return {x, y, z};
  return {x / w, y / w, z / w};
}

Camera::~Camera() {
  const bool hasTargets = textureFrameBuffer != 0 || depthTexture != 0 || multisampleFrameBuffer != 0 ||
                          !colorTextures.empty() || !multisampleColorBuffers.empty();
  // Deleting GL names needs the context that owns them, so targets are released only while the
  // main context is current; otherwise they are left as they are.
  if (hasTargets && platform::MainGLContext() && SDL_GL_GetCurrentContext() == platform::MainGLContext())
    ReleaseRenderTargets();
}

// Only near, far and top are set; SetUpShadowCamera later replaces left, right, bottom and top
// with the box fitted around the game camera.
void Camera::SetUpShadowMap(float nearValue, float farValue, float topValue, int32_t width, int32_t height) {
  perspective = 0;
  shadow = 1;
  mode = 0;
  nearDistance = nearValue;
  farDistance = farValue;
  top = topValue;
  SetViewport(0, 0, width, height);
  SetPosition(0.0f, 0.0f, 0.0f);
  SetAngles(0.0f, 0.0f);
}

void Camera::SetUpTwoDimensional(float leftValue, float rightValue, float bottomValue, float topValue, float nearValue,
                                 float farValue, int32_t width, int32_t height, int32_t vx, int32_t vy) {
  perspective = 0;
  shadow = 0;
  mode = 1;
  left = leftValue;
  right = rightValue;
  bottom = bottomValue;
  top = topValue;
  nearDistance = nearValue;
  farDistance = farValue;
  SetViewport(vx, vy, width, height);
  SetPosition(0.0f, 0.0f, 0.0f);
  SetAngles(0.0f, 0.0f);
}

void Camera::SetUpPerspective(float aspect, float nearValue, float farValue, int32_t width, int32_t height, int32_t vx,
                              int32_t vy) {
  perspective = 1;
  shadow = 0;
  mode = 1;
  fieldOfView = 55.0f;
  // Half of the 55-degree field of view; tan 27.5 degrees is about 0.5206, so near 1 and aspect
  // 4/3 give top 0.52 and right 0.694.
  halfAngleTangent = static_cast<float>(std::tan(27.5 * M_PI / 180.0));
  top = nearValue * halfAngleTangent;
  bottom = -top;
  right = top * aspect;
  left = bottom * aspect;
  nearDistance = nearValue;
  farDistance = farValue;
  SetViewport(vx, vy, width, height);
  SetPosition(0.0f, 0.0f, 0.0f);
  SetAngles(0.0f, 0.0f);
}

void Camera::SetViewport(int32_t vx, int32_t vy, int32_t width, int32_t height) {
  viewportX = vx;
  viewportY = vy;
  // A negative size becomes 0, which CreateRenderTargets then rejects.
  viewportWidth = std::max(width, 0);
  viewportHeight = std::max(height, 0);
}

void Camera::SetAngles(float pitchDegrees, float yawDegrees) {
  pitch = pitchDegrees;
  yaw = yawDegrees;
}

void Camera::SetPosition(float px, float py, float pz) {
  x = px;
  y = py;
  z = pz;
}

void Camera::Apply(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool keepFrameBuffer) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A camera that has not been set up (an empty box) keeps the identity projection instead
  // of raising a GL error every frame.
  const bool emptyBox = left == right || bottom == top || nearDistance == farDistance;
  // glFrustum raises an error for a non-positive near or far distance, so such a camera keeps the
  // identity projection too.
  if (perspective && !emptyBox && nearDistance > 0.0f && farDistance > 0.0f) {
    glFrustum(left, right, bottom, top, nearDistance, farDistance);
  } else if (!perspective && !emptyBox) {
    glOrtho(left, right, bottom, top, nearDistance, farDistance);
  }
  ReadMatrix(GL_PROJECTION_MATRIX, projection);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // These three steps are the inverse of LoadViewTransform, which rotates by pitch, then yaw, then
  // translates by the negated position; the result maps eye space back to world space.
  glTranslatef(x, y, z);
  glRotatef(-yaw, 0.0f, 1.0f, 0.0f);
  glRotatef(-pitch, 1.0f, 0.0f, 0.0f);
  ReadMatrix(GL_MODELVIEW_MATRIX, inverseModelview);
  // LoadViewTransform loads the identity first, so the inverse just read does not stay in the
  // stack.
  LoadViewTransform();
  ReadMatrix(GL_MODELVIEW_MATRIX, modelview);

  // A camera with a multisample frame buffer draws into it; otherwise the window's frame buffer
  // (0) is bound. The texture frame buffer is never bound here.
  if (!keepFrameBuffer && gl::glBindFramebufferEXT)
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, multisampleFrameBuffer != 0 ? multisampleFrameBuffer : 0);

  glViewport(viewportX, viewportY, viewportWidth, viewportHeight);
  glGetIntegerv(GL_VIEWPORT, viewport.data());
  // Needs the modelview, projection and viewport read just above.
  ComputeFrustum(x0, y0, x1, y1);
}

void Camera::ComputeFrustum(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The rectangle is widened by one pixel on each side so that objects on its border still pass
  // the side planes.
  const double ax = double(x0) - 1.0, ay = double(y0) - 1.0, bx = double(x1) + 1.0, by = double(y1) + 1.0;
  const double pairs[4][2] = {{ax, ay}, {bx, ay}, {bx, by}, {ax, by}};
  for (int k = 0; k < 4; ++k) {
    // Even entries hold the corner at the near depth (0) and odd entries at the far depth (1); the
    // corner order is (x0,y0), (x1,y0), (x1,y1), (x0,y1) in window pixels with y counted from the
    // top.
    corners[2 * k] = UnprojectPoint(pairs[k][0], pairs[k][1], 0.0);
    corners[2 * k + 1] = UnprojectPoint(pairs[k][0], pairs[k][1], 1.0);
  }
  for (int k = 0; k < 4; ++k) {
    const Vec3d& nearK = corners[2 * k];
    const Vec3d& farK = corners[2 * k + 1];
    const Vec3d& farNext = corners[2 * ((k + 1) % 4) + 1];
    // Each plane passes through a near corner and spans the edge to the next corner;
    // InsideSidePlanes treats a positive distance along this normal as outside.
    planeNormals[k] = Normalized(Cross(Sub(farNext, nearK), Sub(farK, nearK)));
  }
}

Vec3d Camera::UnprojectPoint(double wx, double wy, double depth) const {
  GLdouble ox = 0.0, oy = 0.0, oz = 0.0;
  // Window y grows downward here, so it is flipped against the viewport height for GL's bottom-up
  // window space; gluUnProject fails on a matrix it cannot invert, which gives the zero vector.
  if (gluUnProject(wx, double(viewport[3]) - wy, depth, modelview.data(), projection.data(), viewport.data(), &ox,
                   &oy, &oz) != GL_TRUE)
    return {0.0, 0.0, 0.0};
  return {ox, oy, oz};
}

Vec3d Camera::ViewDirection() const {
  // Integer halves: with a height of 601, cy is 301, which the flip in UnprojectPoint turns back
  // into GL row 300, the same centre as cx uses.
  const double cx = viewport[2] / 2, cy = viewport[3] - viewport[3] / 2;
  return Normalized(Sub(UnprojectPoint(cx, cy, 1.0), UnprojectPoint(cx, cy, 0.0)));
}

Vec3d Camera::ScreenUpDirection() const {
  const double cx = viewport[2] / 2;
  // A window y of the full height flips to GL row 0, the bottom edge, and a y of 0 to the top.
  const Vec3d bottomCentre = UnprojectPoint(cx, viewport[3], 1.0);
  const Vec3d topCentre = UnprojectPoint(cx, 0.0, 1.0);
  return Normalized(Sub(topCentre, bottomCentre));
}

bool Camera::InsideSidePlanes(const Vec3d& p, double radius) const {
  for (int k = 0; k < 4; ++k) {
    // Only the four side planes are tested, never the near or far plane; a centre up to `radius`
    // beyond a plane still passes.
    if (Dot(Sub(p, corners[2 * k]), planeNormals[k]) > radius) return false;
  }
  return true;
}

bool Camera::IsSphereVisible(float radius, double px, double py, double pz) const {
  const Vec3d p{px, py, pz};
  if (InsideSidePlanes(p, radius)) return true;
  if (!shadow) return false;
  const Vec3d& l = lightDirection;
  // A light parallel to the ground casts no shadow onto it.
  if (std::fabs(l[1]) < 1e-6) return false;
  // Moves the point along the light down to y 0: with l = (0.707, -0.707, 0) and p = (0, 10, 0),
  // p[1]/l[1] is -14.14, and the point lands at (10, 0, 0).
  const Vec3d onGround = Sub(p, Scale(l, p[1] / l[1]));
  return InsideSidePlanes(onGround, radius);
}

void Camera::BeginVisibleAreaScan(float clampHeight, float lowestRow, float highestRow, float lowestColumn,
                                  float highestColumn, float groundHeight) {
  std::array<std::array<double, 2>, 4> points{};
  for (int k = 0; k < 4; ++k) {
    // Each corner ray is cut at groundHeight, giving four ground points as (x, z); rows are z,
    // columns x.
    const auto cut = CutSegmentAtHeight(corners[2 * k], corners[2 * k + 1], groundHeight);
    points[k] = {cut[0], cut[1]};
  }
  const double centreX = (points[0][0] + points[1][0] + points[2][0] + points[3][0]) / 4.0;
  const double centreZ = (points[0][1] + points[1][1] + points[2][1] + points[3][1]) / 4.0;
  // A shadow camera uses clampHeight as it is; any other camera is limited to its own height y.
  const double upper = shadow ? double(clampHeight) : std::min(double(clampHeight), double(y));
  for (int k = 0; k < 4; ++k) {
    double margin = 1.0;
    if (k >= 2) {
      const auto high = CutSegmentAtHeight(corners[2 * k], corners[2 * k + 1], upper);
      // For the rays of the y1 edge (k 2 and 3), the margin is how far the ray drifts in x or z
      // between groundHeight and `upper`; the other two use 1.
      margin = std::max(std::fabs(high[0] - points[k][0]), std::fabs(high[1] - points[k][1]));
      if (!std::isfinite(margin)) margin = 1.0;
    }
    for (int axis = 0; axis < 2; ++axis) {
      const double centre = axis == 0 ? centreX : centreZ;
      double& value = points[k][axis];
      // Pushes the point away from the centre on each axis: centre 10, value 4 and margin 1 give
      // 3; a value equal to the centre stays, and after the first test the second can no longer
      // fire.
      if (centre > value) value -= margin;
      if (value > centre) value += margin;
    }
  }
  // Sorted by row (z), lowest first; a stable sort keeps corner order for equal rows. Everything
  // below calls these p0 to p3.
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
  scanPoints_ = points;
  const auto& p0 = points[0];
  const auto& p1 = points[1];
  const auto& p2 = points[2];
  const auto& p3 = points[3];

  const int64_t lowRow = Saturate(lowestRow, 0);
  const int64_t highRow = Saturate(highestRow, 0);
  // Starts two rows before p0, with a NaN row falling back to the lowest row: p0 at z 5.7 gives 3.
  const int64_t r0 = Saturate(p0[1], lowRow) - 2;
  scanFirstRow_ = std::max(lowRow, r0);
  // Ends two rows past p3 but not beyond the highest row: p3 at z 40.2 with highestRow 64 gives
  // 42.
  scanEndRow_ = std::min(highRow, Saturate(std::min(double(highestRow), p3[1] + 2.0), highRow));
  scanLowestColumn_ = static_cast<int32_t>(Saturate(lowestColumn, 0));
  scanHighestColumn_ = static_cast<int32_t>(Saturate(highestColumn, 0));

  scanLeft_ = {p0[0], 0.0, 0};
  scanRight_ = {p0[0], 0.0, 0};
  // The chain heading to p1 takes the side p1 lies on; the other heads to the one of p2 and p3
  // farther out on its own side.
  if (p0[0] > p1[0]) {
    scanLeft_.target = 1;
    scanRight_.target = p2[0] > p3[0] ? 2 : 3;
  } else {
    scanRight_.target = 1;
    scanLeft_.target = p3[0] > p2[0] ? 2 : 3;
  }
  for (ScanChain* chain : {&scanLeft_, &scanRight_}) {
    const auto& target = points[chain->target];
    // X change per row from p0's x at row r0 to the target; 0 when the target sits on row r0
    // itself.
    chain->slope = target[1] == double(r0) ? 0.0 : (target[0] - p0[0]) / (target[1] - double(r0));
  }
  // The chains start at p0's row; rows below the lowest are followed but not given out.
  scanRow_ = r0;
  // A gap of more than 2^20 rows jumps straight to the first row without moving the chains,
  // bounding the loop below.
  if (scanFirstRow_ - r0 > (int64_t{1} << 20)) scanRow_ = scanFirstRow_;
  while (scanRow_ < scanFirstRow_) {
    int32_t row = 0, first = 0, last = 0;
    // Steps the chains through the rows below the first one, discarding what they give out.
    if (!NextVisibleRow(row, first, last)) break;
  }
}

bool Camera::NextVisibleRow(int32_t& row, int32_t& firstColumn, int32_t& lastColumn) {
  const double r = static_cast<double>(scanRow_);
  const auto& p2 = scanPoints_[2];
  const auto& p3 = scanPoints_[3];
  auto retarget = [&](ScanChain& chain, double threshold, double step, bool wantsP2) {
    const auto& target = scanPoints_[chain.target];
    // A chain turns once the row passes its target: the left one past the target row's ceiling,
    // the right one past the ceiling of that row plus 0.5.
    if (!(r > threshold)) return;
    chain.x = target[0] + step;
    // The chain restarts 2 columns outside the target's x and heads to p2 only if it has not aimed
    // there yet and p2 is on its side; otherwise to p3. The slope is taken again from the current
    // row.
    chain.target = (chain.target != 2 && wantsP2) ? 2 : 3;
    const auto& next = scanPoints_[chain.target];
    if (next[1] != r) chain.slope = (next[0] - chain.x) / (next[1] - r);
  };
  retarget(scanLeft_, std::ceil(scanPoints_[scanLeft_.target][1]), -2.0, p3[0] > p2[0]);
  retarget(scanRight_, std::ceil(scanPoints_[scanRight_.target][1] + 0.5), 2.0, p2[0] > p3[0]);

  row = static_cast<int32_t>(std::clamp<int64_t>(scanRow_, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
  // The columns are widened by one beyond the chains and clamped to the column range; a NaN chain
  // x gives the range's own bound.
  firstColumn = static_cast<int32_t>(
      std::max<int64_t>(scanLowestColumn_, Saturate(std::floor(scanLeft_.x), scanLowestColumn_) - 1));
  lastColumn = static_cast<int32_t>(
      std::min<int64_t>(scanHighestColumn_, Saturate(std::ceil(scanRight_.x), scanHighestColumn_) + 1));
  // The row and columns are filled even on the row that ends the scan.
  if (scanRow_ >= scanEndRow_) return false;
  // A chain stops at its target's x: a steep first edge (p0 and p1 on almost one row) would
  // otherwise carry it far past the corner before it turns.
  for (ScanChain* chain : {&scanLeft_, &scanRight_}) {
    const double goal = scanPoints_[chain->target][0];
    const double before = chain->x;
    chain->x += chain->slope;
    if ((before <= goal && chain->x > goal) || (before >= goal && chain->x < goal)) chain->x = goal;
  }
  ++scanRow_;
  return true;
}

void Camera::SetUpShadowCamera(Camera& shadowCam, Camera& game, float height, const Vec3d& light) {
  game.shadowCamera = &shadowCam;
  const Vec3d l = Normalized(light);
  shadowCam.lightDirection = l;
  const Vec3d e{game.x, game.y, game.z};

  Vec3d v{0.0, 0.0, 0.0};
  for (const Vec3d& corner : game.corners) v = Add(v, Sub(corner, e));
  v = Normalized(v);
  // For a unit light this equals v minus its part along l: the mean viewing direction seen across
  // the light. A degenerate result falls back to -z.
  Vec3d up = Cross(Cross(l, v), l);
  up = std::sqrt(Dot(up, up)) < 1e-6 ? Vec3d{0.0, 0.0, -1.0} : Normalized(up);
  // The up vector must lean toward -z; one that does not gets a z of -1 and is normalized again.
  if (!(up[2] < -0.001)) {
    up[2] = -1.0;
    up = Normalized(up);
  }
  const Vec3d f = Normalized(Scale(l, -1.0));
  const Vec3d s = Normalized(Cross(up, f));
  const Vec3d u = Normalized(Cross(f, s));
  Matrix4d view{};
  const Vec3d* rows[3] = {&s, &u, &f};
  for (int r = 0; r < 3; ++r) {
    // Rows s, u and f go into column-major storage (element c*4+r), with the translation moving
    // the game camera's eye to the origin of light space.
    for (int c = 0; c < 3; ++c) view[c * 4 + r] = (*rows[r])[c];
    view[12 + r] = -Dot(*rows[r], e);
  }
  view[15] = 1.0;

  shadowCam.perspective = 0;
  const double gameHeight = game.y;
  double nearHeight = gameHeight;
  // A game camera above `height` uses its own height; otherwise the near cut blends toward
  // `height` by q: l[1] = -1 gives cos(1)/pi of about 0.172 and q of about 0.00088, so nearHeight
  // stays almost at the camera's height.
  if (!(gameHeight > double(height))) {
    const double g = std::cos(-l[1]) / M_PI;
    const double q = g * g * g * g;
    nearHeight = (1.0 - q) * gameHeight + q * double(height);
  }
  std::array<Vec3d, 8> ground{};
  for (int k = 0; k < 4; ++k) {
    const auto farCut = CutSegmentAtHeight(game.corners[2 * k], game.corners[2 * k + 1], 0.0);
    const auto nearCut = CutSegmentAtHeight(game.corners[2 * k], game.corners[2 * k + 1], nearHeight);
    // Stored as near/far pairs like `corners`: the near one at nearHeight, the far one on the
    // ground at 0.
    ground[2 * k] = {nearCut[0], nearHeight, nearCut[1]};
    ground[2 * k + 1] = {farCut[0], 0.0, farCut[1]};
  }
  double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
  for (const Vec3d& point : ground) {
    const Vec3d p = TransformPointProjective(view, point);
    minX = std::min(minX, p[0]);
    maxX = std::max(maxX, p[0]);
    minY = std::min(minY, p[1]);
    maxY = std::max(maxY, p[1]);
  }
  // The light-space bounding box of the eight points becomes the orthographic box; near and far
  // keep the values from SetUpShadowMap.
  shadowCam.left = static_cast<float>(minX);
  shadowCam.right = static_cast<float>(maxX);
  shadowCam.bottom = static_cast<float>(minY);
  shadowCam.top = static_cast<float>(maxY);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(minX, maxX, minY, maxY, shadowCam.nearDistance, shadowCam.farDistance);
  ReadMatrix(GL_PROJECTION_MATRIX, shadowCam.projection);
  shadowCam.modelview = view;

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The 0.5 scale and offset map clip space from -1..1 into texture space 0..1; multiplied by the
  // light's projection and view and the game camera's inverse view, it maps the game camera's eye
  // space into the shadow map.
  glTranslated(0.5, 0.5, 0.5);
  glScaled(0.5, 0.5, 0.5);
  glMultMatrixd(shadowCam.projection.data());
  glMultMatrixd(shadowCam.modelview.data());
  glMultMatrixd(game.inverseModelview.data());
  ReadMatrix(GL_MODELVIEW_MATRIX, game.shadowTextureMatrix);
  // Leaves the light's view loaded for drawing the shadow pass.
  glLoadMatrixd(view.data());

  if (gl::glBindFramebufferEXT) gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, shadowCam.textureFrameBuffer);
  glViewport(shadowCam.viewportX, shadowCam.viewportY, shadowCam.viewportWidth, shadowCam.viewportHeight);
  glGetIntegerv(GL_VIEWPORT, shadowCam.viewport.data());
  // The ground points are saved before ComputeFrustum overwrites `corners` with the light camera's
  // own frustum.
  shadowCam.savedCorners = ground;
  shadowCam.ComputeFrustum(0, 0, shadowCam.viewportWidth, shadowCam.viewportHeight);
}

// Puts back the ground points of SetUpShadowCamera, so that a later scan cuts the rays from
// nearHeight to the ground instead of the light frustum.
void Camera::RestoreSavedCorners() { corners = savedCorners; }

void Camera::CopyPreviousMatrices() {
  for (int i = 0; i < 16; ++i) {
    previousMatrices[i] = static_cast<float>(modelview[i]);
    previousMatrices[16 + i] = static_cast<float>(projection[i]);
    // 48 floats: modelview, then projection, then inverse modelview.
    previousMatrices[32 + i] = static_cast<float>(inverseModelview[i]);
  }
}

void Camera::LoadViewTransform() const {
  glLoadIdentity();
  glRotatef(pitch, 1.0f, 0.0f, 0.0f);
  glRotatef(yaw, 0.0f, 1.0f, 0.0f);
  glTranslatef(-x, -y, -z);
}

void Camera::LoadShadowTextureMatrix() const {
  glLoadIdentity();
  glTranslated(0.5, 0.5, 0.5);
  glScaled(0.5, 0.5, 0.5);
  // Without a shadow camera only the bias and the inverse view remain.
  if (shadowCamera) {
    glMultMatrixd(shadowCamera->projection.data());
    glMultMatrixd(shadowCamera->modelview.data());
  }
  glMultMatrixd(inverseModelview.data());
}

void Camera::CreateRenderTargets(int32_t sampleCount, int32_t colorTargets) {
  ReleaseRenderTargets();
  if (!gl::glGenFramebuffersEXT || !gl::glBindFramebufferEXT || !gl::glCheckFramebufferStatusEXT)
    sys::Fatal(kInitErrorTitle, kFrameBufferErrorText, 1);
  colorTargets = std::max(colorTargets, 0);
  GLint maxSamples = 0;
  if (gl::glRenderbufferStorageMultisampleEXT && gl::glBlitFramebufferEXT)
    glGetIntegerv(GL_MAX_SAMPLES_EXT, &maxSamples);
  // maxSamples stays 0 without both multisample entry points, so the sample count then becomes 0.
  samples = std::clamp(sampleCount, 0, std::max(maxSamples, 0));
  colorTargetCount = colorTargets;
  if (colorTargets > 0) {
    GLint maxAttachments = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &maxAttachments);
    if (colorTargets > maxAttachments) sys::Fatal(kInitErrorTitle, kTooFewTargetsText, 1);
  }
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // The targets take the viewport's size, which must be between 1 and GL_MAX_TEXTURE_SIZE on both
  // axes.
  if (viewportWidth <= 0 || viewportHeight <= 0 || viewportWidth > maxSize || viewportHeight > maxSize)
    sys::Fatal(kInitErrorTitle, kFrameBufferErrorText, 1);
  targetWidth = viewportWidth;
  targetHeight = viewportHeight;

  gl::glGenFramebuffersEXT(1, &textureFrameBuffer);
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, textureFrameBuffer);
  glGenTextures(1, &depthTexture);
  glBindTexture(GL_TEXTURE_2D, depthTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, targetWidth, targetHeight, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depthTexture, 0);
  if (colorTargets > 0) {
    colorTextures.assign(static_cast<size_t>(colorTargets), 0);
    glGenTextures(colorTargets, colorTextures.data());
    for (int32_t i = 0; i < colorTargets; ++i) {
      glBindTexture(GL_TEXTURE_2D, colorTextures[static_cast<size_t>(i)]);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, targetWidth, targetHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + static_cast<GLenum>(i),
                                    GL_TEXTURE_2D, colorTextures[static_cast<size_t>(i)], 0);
    }
  } else {
    // A frame buffer with only a depth attachment needs its draw and read buffers set to none to
    // count as complete on older drivers.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  if (gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
    sys::Fatal(kInitErrorTitle, kFrameBufferErrorText, 1);

  // The multisample frame buffer mirrors the texture one with renderbuffers of the same size;
  // CopyFrameBufferToTexture resolves it into the textures.
  if (samples > 0) {
    gl::glGenFramebuffersEXT(1, &multisampleFrameBuffer);
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, multisampleFrameBuffer);
    gl::glGenRenderbuffersEXT(1, &multisampleDepthBuffer);
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, multisampleDepthBuffer);
    gl::glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, samples, GL_DEPTH_COMPONENT24, targetWidth,
                                            targetHeight);
    gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                     multisampleDepthBuffer);
    if (colorTargets > 0) {
      multisampleColorBuffers.assign(static_cast<size_t>(colorTargets), 0);
      gl::glGenRenderbuffersEXT(colorTargets, multisampleColorBuffers.data());
      for (int32_t i = 0; i < colorTargets; ++i) {
        gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, multisampleColorBuffers[static_cast<size_t>(i)]);
        gl::glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, samples, GL_RGBA8, targetWidth, targetHeight);
        gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + static_cast<GLenum>(i),
                                         GL_RENDERBUFFER_EXT, multisampleColorBuffers[static_cast<size_t>(i)]);
      }
    } else {
      glDrawBuffer(GL_NONE);
      glReadBuffer(GL_NONE);
    }
    if (gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
      sys::Fatal(kInitErrorTitle, kFrameBufferErrorText, 1);
  }
  // Ends with the window's frame buffer and no renderbuffer bound.
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  if (gl::glBindRenderbufferEXT) gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
}

void Camera::ReleaseRenderTargets() {
  // Every name is checked before deleting, so a second call finds everything zero and deletes
  // nothing; the fields are zeroed even where a delete entry point is absent.
  if (!colorTextures.empty()) glDeleteTextures(static_cast<GLsizei>(colorTextures.size()), colorTextures.data());
  colorTextures.clear();
  if (!multisampleColorBuffers.empty() && gl::glDeleteRenderbuffersEXT)
    gl::glDeleteRenderbuffersEXT(static_cast<GLsizei>(multisampleColorBuffers.size()), multisampleColorBuffers.data());
  multisampleColorBuffers.clear();
  if (depthTexture != 0) glDeleteTextures(1, &depthTexture);
  depthTexture = 0;
  if (multisampleDepthBuffer != 0 && gl::glDeleteRenderbuffersEXT)
    gl::glDeleteRenderbuffersEXT(1, &multisampleDepthBuffer);
  multisampleDepthBuffer = 0;
  if (gl::glDeleteFramebuffersEXT) {
    if (textureFrameBuffer != 0) gl::glDeleteFramebuffersEXT(1, &textureFrameBuffer);
    if (multisampleFrameBuffer != 0) gl::glDeleteFramebuffersEXT(1, &multisampleFrameBuffer);
  }
  textureFrameBuffer = 0;
  multisampleFrameBuffer = 0;
  samples = 0;
  colorTargetCount = 0;
  targetWidth = targetHeight = 0;
}

void CopyFrameBufferToTexture(const Camera& camera, bool copyColour, bool copyDepth) {
  if (!gl::glBindFramebufferEXT) return;
  const int32_t width = camera.targetWidth;
  const int32_t height = camera.targetHeight;
  // Without multisampling the scene was drawn into the window's frame buffer, and the copies read
  // from it.
  if (camera.samples == 0) {
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (copyDepth && camera.depthTexture != 0) {
      glBindTexture(GL_TEXTURE_2D, camera.depthTexture);
      glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    }
    if (copyColour && !camera.colorTextures.empty()) {
      // The window's frame buffer has no colour attachments: every texture gets its back buffer.
      glReadBuffer(GL_BACK);
      for (GLuint texture : camera.colorTextures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
      }
    }
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  GLbitfield mask = 0;
  // With multisampling, the selected buffers are blitted from the multisample frame buffer into
  // the texture one; GL_NEAREST is the filter a depth blit allows.
  if (copyDepth && camera.depthTexture != 0) mask |= GL_DEPTH_BUFFER_BIT;
  if (copyColour && !camera.colorTextures.empty()) mask |= GL_COLOR_BUFFER_BIT;
  gl::glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, camera.multisampleFrameBuffer);
  gl::glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, camera.textureFrameBuffer);
  if (mask != 0 && gl::glBlitFramebufferEXT)
    gl::glBlitFramebufferEXT(0, 0, width, height, 0, 0, width, height, mask, GL_NEAREST);
  gl::glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, 0);
  gl::glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, 0);
}
