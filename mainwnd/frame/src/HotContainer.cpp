/*
 * Reports each mouse entry to the callback, when one is set, before the container's usual
 * handling.
 */
#include "frame/HotContainer.h"

using namespace DuiLib;

CHotContainer::CHotContainer() = default;

void CHotContainer::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_MOUSEENTER && m_pCallback) m_pCallback->OnHotEnter(this);
    CContainerUI::DoEvent(event);
}
