#include "content_material.h"

#include "inode.h"
#include "stdmat.h"
#include "strclass.h"

bool BuildContentMaterial(INode* node, const char* ovlPath, int brightness) {
  if (node == nullptr || ovlPath == nullptr) return false;
  const CStr name(node->GetName());
  StdMat* sub = NewDefaultStdMat();
  sub->SetTwoSided(TRUE);
  sub->SetName(name);
  sub->SetFaceted(FALSE);
  BitmapTex* colour = NewDefaultBitmapTex();
  colour->SetMapName(ovlPath);
  sub->SetSubTexmap(ID_DI, colour);
  BitmapTex* alpha = NewDefaultBitmapTex();
  alpha->SetMapName(ovlPath);
  sub->SetSubTexmap(ID_OP, alpha);
  sub->SetShininess(0.0f, 0);
  sub->SetShinStr(0.0f, 0);
  sub->SetSelfIllum(static_cast<float>(brightness * 0.01), 0);
  MultiMtl* multi = NewDefaultMultiMtl();
  multi->SetNumSubMtls(1);
  multi->SetSubMtl(0, sub);
  node->SetMtl(multi);
  // The node's two switches: a photograph brings its own light and shade, so
  // the card receives no shadows and is not motion-blurred; it still casts
  // the shadow of its subject.
  node->SetRcvShadows(FALSE);
  node->SetMotBlur(FALSE);
  return true;
}

bool WrapInMultiMaterial(INode* node) {
  Mtl* material = node != nullptr ? node->GetMtl() : nullptr;
  if (material == nullptr || IsClass(material, MULTI_MTL_CLASS_ID)) return false;
  MultiMtl* wrap = NewDefaultMultiMtl();
  wrap->SetNumSubMtls(1);
  // The wrap refers to the material before the node lets go of it.
  wrap->SetSubMtl(0, material);
  node->SetMtl(wrap);
  return true;
}
