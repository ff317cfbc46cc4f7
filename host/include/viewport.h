// Viewports: ViewExp, what a mouse procedure gets to turn mouse positions
// into points of the construction plane, and what tells which camera a view
// looks through.
//
// A viewport looks through a camera node (GetViewCamera), taking the
// camera's transform at the current time and its field of view, or else
// through its own view: a world-to-view transform (the view looks down its
// local -Z, +Y up) with a perspective field of view or an orthographic width.
// Screen positions are pixels from the top left, y downwards. The default
// view looks straight down on the home grid: orthographic, 400 units across
// a 640 x 480 viewport, centred on the origin.
#pragma once

#include "box3.h"
#include "matrix3.h"
#include "point3.h"

class INode;

// Flags of SnapPoint.
constexpr DWORD SNAP_IN_3D = 0;
constexpr DWORD SNAP_IN_PLANE = 1;

class ViewExp {
 public:
  ViewExp() = default;

  void SetSize(int width, int height);  // values below 1 are ignored
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The viewport's own view (used when it looks through no camera).
  void SetViewTM(const Matrix3& worldToView) { viewTM_ = worldToView; }
  void SetPerspective(BOOL on, float fov = 0.785398163f);
  void SetOrthoWidth(float worldWidth);  // values <= 0 are ignored

  // The camera node the viewport looks through, or null. A node whose
  // object is not a camera is refused (the view is left as it was).
  INode* GetViewCamera() const { return camera_; }
  void SetViewCamera(INode* cameraNode);

  // The world-to-view transform now in use, and whether it is a perspective
  // view with which field of view.
  void GetAffineTM(Matrix3& tm);
  BOOL IsPerspView() const { return camera_ != nullptr || perspective_ ? TRUE : FALSE; }
  float GetFOV();

  // The construction plane: the XY plane of this transform (the home grid,
  // identity, by default). Snapped points are given in its coordinates.
  void SetConstructionTM(const Matrix3& tm) { constructionTM_ = tm; }
  const Matrix3& GetConstructionTM() const { return constructionTM_; }

  // Grid snap: snapped points lie on the grid lines' crossings. On by
  // default, spacing 10 units.
  void SetGridSnap(BOOL on) { gridSnap_ = on != FALSE; }
  BOOL GetGridSnap() const { return gridSnap_ ? TRUE : FALSE; }
  void SetGridSpacing(float spacing);  // values <= 0 are ignored
  float GetGridSpacing() const { return gridSpacing_; }

  // The point of the plane under screen position |in|, in the plane's own
  // coordinates (z = 0), snapped to the grid when grid snap is on. |plane|
  // (world transform of a plane) is used instead of the construction plane
  // when given. |out| receives the screen position of the point found. A
  // ray pointing away from the plane gives the point of the plane below the
  // ray's start instead; a ray parallel to the plane gives its origin.
  Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane = nullptr, DWORD flags = SNAP_IN_PLANE);

  // The world-space ray through screen position (x, y).
  Ray MapScreenToWorldRay(float x, float y);
  // The screen position of world point |p| (its depth in front of the view
  // in |depth|, when given).
  Point2 MapWorldToScreen(const Point3& p, float* depth = nullptr);

  // Called by the core interface when a node is freed.
  void NodeDeleted(INode* node);

 private:
  int width_ = 640;
  int height_ = 480;
  Matrix3 viewTM_{Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(0, 0, -1000)};
  bool perspective_ = false;
  float fov_ = 0.785398163f;
  float orthoWidth_ = 400.0f;
  INode* camera_ = nullptr;
  Matrix3 constructionTM_;
  bool gridSnap_ = true;
  float gridSpacing_ = 10.0f;
};
