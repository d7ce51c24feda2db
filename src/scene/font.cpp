// The text-object font: one module-wide reference, rebuilt from a name and
// three flags. Nothing is sent.
#include "scene/font.h"

#include <array>
#include <cstdint>

#include "link/text.h"
#include "link/wire.h"

namespace cx {
namespace {

// The value at load and after CxInitFont; note its single dot before the
// three style letters, a form CxSetFont never builds.
constexpr CxChar kDefaultFont[] = CX_TEXT("\\Arial Unicode MS.bi3");

using PathBuffer = std::array<CxChar, kFontPathUnits>;

constexpr PathBuffer DefaultPath() {
  PathBuffer p{};
  for (std::size_t i = 0; kDefaultFont[i]; ++i) p[i] = kDefaultFont[i];
  return p;
}

// Constant-initialised, so it holds the default before any code runs.
constinit PathBuffer fontPath = DefaultPath();

struct Builder {
  CxChar* out;
  std::size_t at = 0;
  void Append(const CxChar* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[at++] = text[i];
  }
  void Append(const CxChar* text) { Append(text, TextLength(text)); }
};

// Copies text and its terminator into the buffer.
void Install(const CxChar* text) {
  const std::size_t n = TextLength(text);
  for (std::size_t i = 0; i <= n; ++i) fontPath[i] = text[i];
}

}  // namespace

const CxChar* FontPath() { return fontPath.data(); }

}  // namespace cx

using namespace cx;

// A name too long for the buffer leaves the current font in place; a null
// name counts as empty.
void CXAPI CxSetFont(const CxChar* fontName, int32_t bold, int32_t italic, int32_t thirdFlag) {
  const std::size_t n = TextLength(fontName);
  if (n > kMaxFontNameUnits) return;
  CxChar built[kFontPathUnits] = {};
  Builder b{built};
  b.Append(CX_TEXT("\\"));
  b.Append(fontName, n);
  b.Append(bold ? CX_TEXT(".B") : CX_TEXT(".b"));
  b.Append(italic ? CX_TEXT(".I") : CX_TEXT(".i"));
  b.Append(thirdFlag ? CX_TEXT(".3") : CX_TEXT(".2"));
  Install(built);
}

void CXAPI CxInitFont(void) { Install(kDefaultFont); }

const CxChar* CXAPI CxGetFont(void) { return FontPath(); }
