// The library's three factories and its one presenter.
#include <memory>
#include <mutex>
#include <new>

#include "Presenter.h"

namespace {

std::mutex g_mutex;
std::unique_ptr<cdstage::VideoCdPresenter> g_presenter;

}  // namespace

ORVEX_EXPORT IVideoCdPresenter* CdstageEngine_New(const Cdstage::tagCreateParam* param) {
    std::lock_guard lock(g_mutex);
    // The old presenter goes before the new one is built, so two never exist together. Pointers
    // handed out earlier are dead from here on, even if construction fails.
    g_presenter.reset();
    try {
        g_presenter = std::make_unique<cdstage::VideoCdPresenter>(param);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return g_presenter.get();
}

ORVEX_EXPORT std::uint32_t CdstageEngine_Create(const Cdstage::tagCreateParam* param, IVideoCdPresenter** out) {
    if (!out) return cdstage::kBadArgument;
    // No lock is taken here: New and Destroy each lock g_mutex, which is not recursive.
    IVideoCdPresenter* presenter = CdstageEngine_New(param);
    if (!presenter) {
        *out = nullptr;
        return cdstage::kNoMemory;
    }
    const std::uint32_t status = presenter->GetLastError();
    if (status != cdstage::kOk) {
        CdstageEngine_Destroy(presenter);
        *out = nullptr;
        return status;
    }
    *out = presenter;
    return cdstage::kOk;
}

ORVEX_EXPORT std::uint32_t CdstageEngine_Destroy(IVideoCdPresenter* engine) {
    std::lock_guard lock(g_mutex);
    // The pointer is only compared, never followed, so null or an already replaced presenter does
    // nothing.
    if (engine && engine == g_presenter.get()) g_presenter.reset();
    return cdstage::kOk;
}
