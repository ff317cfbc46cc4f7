// Numbers of the resources of ambrel.dlo (resources/ambrel.res): string
// table entries, dialog templates, their controls and the logo bitmap.
#pragma once

#include "platform/types.h"

// ---- Strings.
constexpr UINT kStrAmbrel = 1;              // class name, object name, message box caption
constexpr UINT kStrCategory = 2;            // the creation panel's category
constexpr UINT kStrLibDescription = 3;      // LibDescription
constexpr UINT kStrContentTypeTitle = 4;    // rollup titles
constexpr UINT kStrParametersTitle = 5;
constexpr UINT kStrRandomizeTitle = 6;
constexpr UINT kStrParamHeight = 7;         // parameter names, by block index
constexpr UINT kStrParamCastReflections = 8;
constexpr UINT kStrParamBrightness = 9;
constexpr UINT kStrParamFixJitter = 10;
constexpr UINT kStrNoContent = 11;          // empty catalogue at an edit start
constexpr UINT kStrMissingCaption = 12;     // missing content: caption,
constexpr UINT kStrMissingBefore = 13;      //   text before the material's name,
constexpr UINT kStrMissingAfter = 14;       //   text after it
constexpr UINT kStrPreviewOpenFailed = 15;  // the preview's file cannot be opened
constexpr UINT kStrVideoQuestion = 16;      // the 16-bit preview question and its caption
constexpr UINT kStrVideoCaption = 17;
constexpr UINT kStrAboutNotice = 18;        // the content rollup's About box

// ---- Dialog templates.
constexpr UINT kDlgContentType = 101;
constexpr UINT kDlgParameters = 103;
constexpr UINT kDlgRandomize = 139;

// ---- Controls of the "Parameters" rollup.
constexpr int kIdcBrightnessEdit = 1003;
constexpr int kIdcBrightnessSpin = 1004;
constexpr int kIdcHeightEdit = 1006;
constexpr int kIdcHeightSpin = 1007;
constexpr int kIdcCastReflections = 1012;
constexpr int kIdcFixJitter = 1028;

// ---- Controls of the "Randomize" rollup.
constexpr int kIdcRandomHeight = 1011;
constexpr int kIdcBetweenEdit = 1013;
constexpr int kIdcBetweenSpin = 1014;
constexpr int kIdcAndEdit = 1015;
constexpr int kIdcAndSpin = 1016;

// ---- Controls of the "Content Type" rollup.
constexpr int kIdcCategoryList = 1015;
constexpr int kIdcEntryList = 1016;
constexpr int kIdcPreview = 1018;
constexpr int kIdcAbout = 1023;
constexpr int kIdcUpdateContent = 1027;

// ---- Bitmaps.
constexpr UINT kBmpLogo = 116;  // 124 x 98, 16 colours
