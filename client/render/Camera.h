// The view record every pass draws through: it loads the projection and modelview matrices,
// binds its frame buffer or the window's, sets the viewport and keeps what it loaded (the
// matrices, the corners and side planes of its view volume) for picking, culling and the
// ground scan. World coordinates have y up; the ground is the x-z plane; angles in degrees.
#pragma once
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <vector>

using Vec3d = std::array<double, 3>;
using Matrix4d = std::array<double, 16>;  // OpenGL's column order

class Camera {
 public:
  Camera() = default;
  // Releases render targets that are still there while a GL context is current.
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // --- Set-up forms: each sets the fields it names and leaves the others.
  void SetUpShadowMap(float nearDistance, float farDistance, float topValue, int32_t width, int32_t height);
  void SetUpTwoDimensional(float leftValue, float rightValue, float bottomValue, float topValue, float nearDistance,
                           float farDistance, int32_t width, int32_t height, int32_t x, int32_t y);
  void SetUpPerspective(float aspect, float nearDistance, float farDistance, int32_t width, int32_t height, int32_t x,
                        int32_t y);
  // Only the viewport (bottom-left origin); negative sizes count as 0.
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetAngles(float pitchDegrees, float yawDegrees);
  void SetPosition(float px, float py, float pz);

  // Loads the matrices, binds the multisample frame buffer or the window's (unless
  // keepFrameBuffer), sets the viewport, and stores the view volume of the window rectangle
  // (x0, y0)-(x1, y1) (y from the top): (0, 0, width, height) for a whole pass.
  void Apply(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool keepFrameBuffer);
  // Apply over the whole viewport.
  void ApplyWhole(bool keepFrameBuffer = false) { Apply(0, 0, viewportWidth, viewportHeight, keepFrameBuffer); }

  // A texture frame buffer of the viewport's size with a depth texture and `colorTargets`
  // colour textures, and with `sampleCount` > 0 a multisample frame buffer beside it. The
  // sample count is clamped to GL_MAX_SAMPLES (0 without the multisample or blit entry
  // points). An impossible set-up is fatal ("OpenGL Initialization Error", exit code 1).
  void CreateRenderTargets(int32_t sampleCount, int32_t colorTargets);
  void ReleaseRenderTargets();

  // World point of a window point (y from the top) at a window depth; zero when the
  // matrices cannot be inverted.
  Vec3d UnprojectPoint(double wx, double wy, double depth) const;
  Vec3d ViewDirection() const;
  Vec3d ScreenUpDirection() const;
  // Inside the four side planes within the radius; a shadow camera also accepts a point
  // whose projection along the light onto y = 0 is inside.
  bool IsSphereVisible(float radius, double px, double py, double pz) const;

  // The ground rows in view at `groundHeight` (rows run along z, columns along x), clamped
  // to the bounds; NextVisibleRow gives one row and its column span, false at the end.
  void BeginVisibleAreaScan(float clampHeight, float lowestRow, float highestRow, float lowestColumn,
                            float highestColumn, float groundHeight);
  bool NextVisibleRow(int32_t& row, int32_t& firstColumn, int32_t& lastColumn);

  // Fits `shadow`'s orthographic box around `game`'s view of the ground, looking along the
  // light from the game camera's position, and stores the shadow texture matrix in `game`.
  static void SetUpShadowCamera(Camera& shadow, Camera& game, float height, const Vec3d& light);
  // The saved corners (the ground points of the last shadow set-up) over the frustum corners.
  void RestoreSavedCorners();
  // The last modelview, projection and inverse modelview into the previous set.
  void CopyPreviousMatrices();

  // Replace the current GL matrix by the view transform / the shadow texture matrix.
  void LoadViewTransform() const;
  void LoadShadowTextureMatrix() const;

  // --- The record.
  uint8_t perspective = 0;
  uint8_t shadow = 0;
  Vec3d lightDirection{};
  uint32_t mode = 1;  // 1 colour pass, 0 depth-only pass
  Camera* shadowCamera = nullptr;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float pitch = 0.0f, yaw = 0.0f;
  float fieldOfView = 0.0f, halfAngleTangent = 0.0f;
  float nearDistance = 0.0f, farDistance = 0.0f;
  float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
  int32_t viewportWidth = 0, viewportHeight = 0, viewportX = 0, viewportY = 0;
  uint8_t allLevels = 0;  // draw every level, not only those below the camera

  GLuint textureFrameBuffer = 0;
  int32_t colorTargetCount = 0;
  std::vector<GLuint> colorTextures;
  GLuint depthTexture = 0;
  int32_t samples = 0;
  GLuint multisampleFrameBuffer = 0;
  std::vector<GLuint> multisampleColorBuffers;
  GLuint multisampleDepthBuffer = 0;
  int32_t targetWidth = 0, targetHeight = 0;  // size of the render targets

  Matrix4d modelview{}, projection{}, inverseModelview{}, shadowTextureMatrix{};
  std::array<float, 48> previousMatrices{};
  std::array<GLint, 4> viewport{};
  std::array<Vec3d, 8> corners{};  // (near, far) pairs
  std::array<Vec3d, 4> planeNormals{};
  std::array<Vec3d, 8> savedCorners{};

 private:
  void ComputeFrustum(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  bool InsideSidePlanes(const Vec3d& p, double radius) const;

  struct ScanChain {
    double x = 0.0;
    double slope = 0.0;
    int target = 0;
  };
  std::array<std::array<double, 2>, 4> scanPoints_{};  // sorted by z: (x, z)
  ScanChain scanLeft_, scanRight_;
  int64_t scanRow_ = 0;
  int64_t scanFirstRow_ = 0;
  int64_t scanEndRow_ = 0;
  int32_t scanLowestColumn_ = 0, scanHighestColumn_ = 0;
};

// Where the line from a to b reaches y = h (x and z); b itself when the line is parallel
// to the plane.
std::array<float, 2> CutSegmentAtHeight(const Vec3d& a, const Vec3d& b, double h);
// The matrix times (p, 1), divided by the resulting w (no division for w = 0).
Vec3d TransformPointProjective(const Matrix4d& m, const Vec3d& p);

// Copies the frame drawn through the camera into its textures: a resolve of the multisample
// frame buffer, or a copy of the window's buffers without one.
void CopyFrameBufferToTexture(const Camera& camera, bool copyColour, bool copyDepth);
