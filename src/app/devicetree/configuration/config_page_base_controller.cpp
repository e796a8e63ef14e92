/*
 * Builds a page's view as one form: loadView opens the form, lets the derived class add its rows
 * in buildForm, closes it and puts it under a root view of fixed size with the page background.
 */
#include "app/devicetree/configuration/config_page_base_controller.h"

#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/style/ui_style.h"
#include "ui/scrollview.h"
#include "ui/utils/layouting_forms.h"

void ConfigPageBaseController::loadView(std::shared_ptr<UIView>* out) {
  const UISize size{kWidth, kHeight};
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, size, this);
  UIColor background;
  root->setBackgroundColor(*UIStyle::color(&background, kBackgroundColor));
  UIFormLayouter form;
  form_ = form.begin({0.0f, 0.0f}, size, kFormInsets, kLabelFraction, 0.0f);
  buildForm(form);
  form.end();
  form_->setAutoresizingMask(15);
  root->addSubview(form_);
  *out = root;
}
