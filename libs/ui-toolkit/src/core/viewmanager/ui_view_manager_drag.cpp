/*
 * Runs a drag session from the grab to the drop or the flight back. beginDragAndDrop puts an image
 * of the source view into the root view, dispatchDragAndDrop moves it with the pointer and tells
 * the view beneath through enter, over, exit and drop events, and endDragAndDrop cancels.
 * dragSession_ and dropTarget_ hold the state in between. Pointer positions are in window
 * coordinates and are converted to the root view's before the image is placed.
 */
#include <memory>

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/image_view.h"

namespace {

constexpr float kDropFlight = 0.25f;
constexpr float kFlyBack = 0.6f;
constexpr uint32_t kDragOptions = UIAnimation::AO_Retarget | UIAnimation::AO_Controller;

UIPoint firstTouch(const UIInputEvent& record) {
  return {static_cast<float>(record.pointer.touches[0].x), static_cast<float>(record.pointer.touches[0].y)};
}

UIPoint plus(const UIPoint& a, const UIPoint& b) { return {a.x + b.x, a.y + b.y}; }

}  // namespace

// A false return may come after the focus has been given up. Without an image and a source view no
// session starts.
bool UIViewManager::beginDragAndDrop(std::shared_ptr<UIDragAndDropData>& data, const UIInputEvent* pointerRecord) {
  if (!data) return false;
  // Making the image needs the grab point, which only the pointer record gives.
  if (data->sourceView && !data->dragImage && !pointerRecord) return false;
  if (std::shared_ptr<UIView> current = firstResponder_.lock()) {
    // The gesture now belongs to the drag, so the focused view is told that its press is over.
    // Without a pointer record a blank one carries the cancel.
    UIInputEvent cancel = pointerRecord ? *pointerRecord : UIInputEvent();
    cancel.type = UET_PointerCancel;
    UIView::cancelEvent(current.get(), &cancel, 0);
    resignFirstResponder(current);
  }
  const std::shared_ptr<UIView>& source = data->sourceView;
  if (source && !data->dragImage) {
    auto image = std::make_shared<UIImageView>(UIPoint{}, *source->getSize());
    image->setDebugName("viewma0-7#UIImageView");
    std::shared_ptr<UIBitmap> screenshot;
    std::shared_ptr<UIView> shot = source;
    createScreenshot(screenshot, shot, 0);
    image->setBitmap(screenshot);
    data->dragImage = image;
    // The offset leads from the pointer back to the image's corner. For a source at (100, 50)
    // pressed at (130, 60), the grab point is (30, 10) and the offset (-30, -10), so the image
    // starts exactly over the source.
    source->convertFromWindow(&data->grabPoint, firstTouch(*pointerRecord));
    data->offset = {-data->grabPoint.x, -data->grabPoint.y};
  }
  dropTarget_.reset();
  if (!source || !data->dragImage) return false;
  dragSession_ = data;
  UIPoint grab;
  source->convertToWindow(&grab, data->grabPoint);
  UIPoint origin;
  rootView_->convertFromWindow(&origin, grab);
  data->dragImage->setPosition(plus(origin, data->offset));
  data->position = pointerRecord ? firstTouch(*pointerRecord) : UIPoint{};
  // The image lies under the pointer during the whole drag and would otherwise be hit in place of
  // the views below it.
  data->dragImage->setUserInteraction(UIView::UI_Ignore);
  rootView_->addSubview(data->dragImage);
  return true;
}

// The payload comes from dragSession_, so the session must still be set when an event is sent;
// afterwards the views would receive a null payload. answer and handlingView may be null.
void UIViewManager::sendDragAndDropEvent(UIView* view, uint32_t phase, const UIPoint& position, int* answer,
                                         std::shared_ptr<UIView>* handlingView) {
  UIInputEvent record;
  record.type = UET_DragAndDrop;
  record.dragAndDrop.phase = phase;
  record.dragAndDrop.data = dragSession_ ? dragSession_->payload.get() : nullptr;
  record.dragAndDrop.position = position;
  UIEvent event(record);
  const int result = view->dispatchEvent(event, true);
  if (answer) *answer = result;
  if (handlingView) *handlingView = event.handlingView;
}

bool UIViewManager::dispatchDragAndDrop(UIEvent& event) {
  // Held locally because the drop handlers and endDragAndDrop can clear dragSession_ while this
  // function still uses the session.
  std::shared_ptr<UIDragAndDropData> session = dragSession_;
  if (!session) return false;
  const UIInputEvent* form = event.pointerForm;
  switch (form->type) {
    case UET_PointerDrag: {
      const UIPoint old = session->position;
      session->position = firstTouch(*form);
      if (std::shared_ptr<UIView> image = session->dragImage) {
        UIPoint origin;
        rootView_->convertFromWindow(&origin, session->position);
        origin = plus(origin, session->offset);
        const UIPoint& current = *image->getPosition();
        // A locked axis keeps the image's present coordinate, while the session's position goes on
        // following the pointer.
        if (session->lockX) origin.x = current.x;
        if (session->lockY) origin.y = current.y;
        image->setPosition(origin);
        image->setNeedsDisplay(false);
      }
      if (!session->dropTargeting) break;
      // The current target is asked first. If it is hidden or no longer accepts, it gets an exit
      // at the previous position, and the same move then looks for a new target from the root.
      if (std::shared_ptr<UIView> target = dropTarget_) {
        int answer = UIView::DR_NotHandled;
        if (target->isVisibleInHierarchy(true)) {
          sendDragAndDropEvent(target.get(), DDP_Over, session->position, &answer, nullptr);
        }
        if (answer == UIView::DR_NotHandled) {
          sendDragAndDropEvent(target.get(), DDP_Exit, old, nullptr, nullptr);
          dropTarget_.reset();
        }
      }
      if (dropTarget_) break;
      int answer = 0;
      std::shared_ptr<UIView> handling;
      // Sent on each move while there is no target; the view that answers becomes the target.
      sendDragAndDropEvent(rootView_.get(), DDP_Enter, session->position, &answer, &handling);
      if (answer != UIView::DR_NotHandled) dropTarget_ = handling;
      break;
    }
    case UET_PointerUp: {
      session->position = firstTouch(*form);
      std::shared_ptr<UIView> target = dropTarget_;
      // A target that left the screen during the drag (its pane closed, its page left) takes no drop.
      if (target && !target->isVisibleInHierarchy(true)) {
        sendDragAndDropEvent(target.get(), DDP_Exit, session->position, nullptr, nullptr);
        dropTarget_.reset();
        target.reset();
      }
      if (!target) {
        endDragAndDrop(true);
        break;
      }
      int answer = 0;
      sendDragAndDropEvent(target.get(), DDP_Drop, session->position, &answer, nullptr);
      const UIView::DropHandler& handler = target->getDropHandler();
      if (answer == UIView::DR_NotHandled) {
        endDragAndDrop(true);
      } else if (handler) {
        // canDrop is optional and is asked first, so the handler does not run for a drop that it
        // refuses.
        const bool accepted = (!session->canDrop || session->canDrop()) && handler(session.get());
        if (!accepted) {
          endDragAndDrop(true);
        } else {
          if (session->onDropped) session->onDropped(target.get());
          std::shared_ptr<UIView> image = session->dragImage;
          // A destination of (0, 0) stands for no flight: the image is removed at once and the
          // session ends here.
          if (session->dropDestination == UIPoint{} || !image) {
            if (image) image->removeFromParent(true);
            if (dragSession_ == session) dragSession_.reset();
          } else {
            UIPoint window;
            // The destination is given in the target's coordinates, while the image is a child of
            // the root view, hence the way through the window.
            target->convertToWindow(&window, session->dropDestination);
            UIPoint destination;
            rootView_->convertFromWindow(&destination, window);
            UIAnimation::animate(
                UIAnimation::manager(), kDropFlight,
                [image, destination](UIAnimationController*) {
                  image->setPosition(destination);
                  image->setAlpha(1.0f);
                },
                [this, session, image](uint32_t, UIAnimationController*) {
                  // Another drag may have begun during the flight; its session must not be cleared
                  // by this one's completion.
                  if (dragSession_ == session) dragSession_.reset();
                  image->removeFromParent(true);
                },
                UIEasing::cubicOut, kDragOptions, this);
          }
        }
      }
      dropTarget_.reset();
      break;
    }
    case UET_PointerCancel: endDragAndDrop(true); break;
    // The pointer moves with no button held: it was released where the window did not see it
    // (outside, the capture lost), and the drag is over.
    case UET_PointerHover: endDragAndDrop(true); break;
    case UET_KeyDown:
      if (form->key.keyCode == UIK_Escape) endDragAndDrop(true);
      break;
    default: break;
  }
  return true;
}

// Cancels the session: onCancel runs first, the image flies back or is removed, and the drop
// target is told last. Does nothing without a session.
void UIViewManager::endDragAndDrop(bool animateBack) {
  std::shared_ptr<UIDragAndDropData> session = dragSession_;
  if (!session) return;
  if (session->onCancel) session->onCancel();
  UIPoint end;
  if (std::shared_ptr<UIView> image = session->dragImage) {
    if (!animateBack || !session->sourceView) {
      image->removeFromParent(true);
    } else {
      UIPoint grab;
      // Converted at this moment and not remembered from the start, so the image returns to where
      // the source is now, even if it was scrolled or moved during the drag.
      session->sourceView->convertToWindow(&grab, session->grabPoint);
      end = plus(grab, session->offset);
      UIPoint back;
      rootView_->convertFromWindow(&back, end);
      UIAnimation::animate(
          UIAnimation::manager(), kFlyBack,
          [image, back](UIAnimationController*) {
            image->setPosition(back);
            image->setAlpha(0.0f);
          },
          [image](uint32_t, UIAnimationController*) { image->removeFromParent(true); }, UIEasing::cubicOut,
          kDragOptions, this);
    }
  }
  if (std::shared_ptr<UIView> target = dropTarget_) {
    // Sent before the session is cleared, so the target still receives the payload with the end
    // event.
    sendDragAndDropEvent(target.get(), DDP_Ended, end, nullptr, nullptr);
    dropTarget_.reset();
  }
  // onCancel or the target may have started a new drag by now; that session is kept.
  if (dragSession_ == session) dragSession_.reset();
}
