#include "platform/colour/LittleCms.h"

#include <lcms2_plugin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace colour::lcms {
namespace {

// Every block starts with a header that records its size, so that freeing it can count the
// bytes back. 16 bytes keep the caller's part aligned as malloc's own blocks are.
constexpr std::size_t kHeaderBytes = 16;

std::atomic<std::size_t> g_allocated{0};

// Takes `size` bytes from the context's allowance; false beyond the limits.
bool Reserve(std::size_t size) {
  if (size > kMaxAllocationBytes) {
    return false;
  }
  std::size_t now = g_allocated.load();
  do {
    if (now + size > kMaxContextBytes) {
      return false;
    }
  } while (!g_allocated.compare_exchange_weak(now, now + size));
  return true;
}

std::size_t SizeOf(void* block) {
  std::size_t size = 0;
  std::memcpy(&size, static_cast<std::uint8_t*>(block) - kHeaderBytes, sizeof size);
  return size;
}

void* Allocate(cmsContext, cmsUInt32Number size) {
  if (!Reserve(size)) {
    return nullptr;
  }
  auto* block = static_cast<std::uint8_t*>(std::malloc(kHeaderBytes + size));
  if (block == nullptr) {
    g_allocated.fetch_sub(size);
    return nullptr;
  }
  const std::size_t recorded = size;
  std::memcpy(block, &recorded, sizeof recorded);
  return block + kHeaderBytes;
}

void Release(cmsContext, void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  g_allocated.fetch_sub(SizeOf(pointer));
  std::free(static_cast<std::uint8_t*>(pointer) - kHeaderBytes);
}

void* Reallocate(cmsContext context, void* pointer, cmsUInt32Number size) {
  if (pointer == nullptr) {
    return Allocate(context, size);
  }
  const std::size_t old = SizeOf(pointer);
  void* fresh = Allocate(context, size);
  if (fresh == nullptr) {
    return nullptr;  // the old block stays the caller's, as realloc leaves it
  }
  std::memcpy(fresh, pointer, old < size ? old : size);
  Release(context, pointer);
  return fresh;
}

// Little CMS reports errors through its return values as well; the message is dropped.
void DropMessage(cmsContext, cmsUInt32Number, const char*) {}

cmsPluginMemHandler g_memoryPlugin = {{cmsPluginMagicNumber, 2000, cmsPluginMemHandlerSig, nullptr},
                                      Allocate,
                                      Release,
                                      Reallocate,
                                      nullptr,
                                      nullptr,
                                      nullptr};

}  // namespace

cmsContext Context() {
  static const cmsContext context = [] {
    cmsContext made = cmsCreateContext(&g_memoryPlugin, nullptr);
    if (made != nullptr) {
      cmsSetLogErrorHandlerTHR(made, DropMessage);
    }
    return made;
  }();
  return context;
}

std::size_t AllocatedBytes() {
  return g_allocated.load();
}

Profile OpenProfile(std::span<const std::uint8_t> bytes) {
  cmsContext context = Context();
  if (context == nullptr || bytes.empty() || bytes.size() > UINT32_MAX) {
    return nullptr;
  }
  return Profile(cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

}  // namespace colour::lcms
