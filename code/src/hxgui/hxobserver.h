#ifndef HX_OBSERVER_H
#define HX_OBSERVER_H
// hxObserver: hears what a widget notifies (hxWidget::notify).  Attach it
// with hxWidget::attachObserver; every operation receives the widget that
// notified.  All four do nothing by default.
//
// The observer must stay alive while it is attached: detach it from the
// widgets it observes before it goes (the widget holds a plain pointer).

class hxWidget;

class hxObserver {
public:
    virtual ~hxObserver() = default;

    virtual void onChanged(hxWidget* widget);
    virtual void onMouseOver(hxWidget* widget);
    virtual void onMouseOut(hxWidget* widget);
    virtual void onAction(hxWidget* widget);
};

#endif
