/*
 * Creates a field's storage together with the link it uses to reach the field, both from one heap,
 * and frees the pair again.
 */
#include "ui/core/text/tsf_text_storage.h"

#include "foundation/utils/heap.h"
#include "platform/linux/text/i_tsf_field_link.h"
#include "platform/linux/text/tsf_text_storage_impl.h"
#include "platform/linux/text/ui_text_field_link.h"

IUITextFieldStorage* TSFTextStorage::create(utils::IHeap* heap, UITextField* field) {
  UITextFieldLink* link = utils::heapNew<UITextFieldLink>(heap, field);
  if (!link) return nullptr;
  TSFTextStorageImpl* storage = utils::heapNew<TSFTextStorageImpl>(heap, heap, link, link);
  if (!storage) {
    utils::heapDelete(heap, link);
    return nullptr;
  }
  return storage;
}

void TSFTextStorage::destroy(IUITextFieldStorage* storage) {
  auto* impl = dynamic_cast<TSFTextStorageImpl*>(storage);
  if (!impl) return;
  // Heap and link are read out first, since the storage that holds them is gone after the next
  // delete.
  utils::IHeap* heap = impl->heap();
  ITSFFieldLink* link = impl->ownedLink();
  utils::heapDelete(heap, impl);
  utils::heapDelete(heap, link);
}
