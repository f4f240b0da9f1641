#pragma once

#include <functional>
#include <span>

namespace tavlo {

// Text handed over block by block between a producer and the buffers of its receiver, so a
// board of a hundred megabytes never exists whole in memory: the producer calls it with the
// text it wrote into the block it was given last (nothing at the first call) and gets the
// block to write into next. An empty block means the receiver takes no more; the receiver
// knows why. How large a block is, is the receiver's contract.
using TextBlocks = std::function<std::span<char>(std::span<const char> filled)>;

} // namespace tavlo
