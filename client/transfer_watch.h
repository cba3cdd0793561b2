// A pack transfer's progress: its events go on to the interface's progress callback, and
// whether that callback asked to cancel is remembered, since the exchange itself does not
// look at the answers. Watches nest: a request started from inside a callback (and
// refused as busy) leaves the outer watch as it was.
#pragma once

#include "codec/progress.h"

namespace DataMan {

class TransferWatch {
public:
    explicit TransferWatch(ProgressCallback inner);
    ~TransferWatch();
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;

    // The callback to hand to the exchange; null when there is no inner callback.
    ProgressCallback callback() const;
    // True once the inner callback answered false.
    bool cancelled() const;

private:
    ProgressCallback saved_inner_;
    bool saved_cancelled_;
};

}  // namespace DataMan
