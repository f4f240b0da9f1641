#pragma once

#include "base/ImageCheck.h"

namespace tavlo {

// The image check every board reader is given: the first of `images` that does not decode
// within imagePixelLimit, with the reason a person is shown. Decodes on all cores and keeps
// no bitmap.
std::optional<ImageFault> firstImageFault(const std::vector<QByteArray> &images,
                                          const ImageCheckProgress &progress = {});

} // namespace tavlo
