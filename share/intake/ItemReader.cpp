#include "share/ShareItems.h"

namespace {

async::Task<ShareItems> readHere(ShareItems::Items, os::Logger) {
    // Reading the providers comes with the provider loaders; until then every share reads as empty.
    co_return ShareItems{};
}

}  // namespace

async::Task<ShareItems> ShareItems::read(Items items, os::Logger logger) {
    co_return co_await async::onGeneralExecutor(readHere(std::move(items), std::move(logger)));
}
