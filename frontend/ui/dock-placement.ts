// Where the active recording dock floats: just above the floating chat (the
// ask bar, or its open floating card) when one is on the page, so the two
// never cover each other; otherwise centred at the bottom of the view. The
// chat marks the element a dock may sit on with DROP_AREA_ATTRIBUTE.

import { useLayoutEffect, useState, type CSSProperties, type RefObject } from "react";

export const DROP_AREA_ATTRIBUTE = "data-floating-chat-drop-area";
const GAP_PX = 12;

interface Box {
  left: number;
  top: number;
  bottom: number;
  width: number;
}

/**
 * The dock's style within its positioned container `container`: aligned to
 * the drop area's left edge and width, 12 px above it; without one, the
 * full width (the dock itself caps at 620 px), 92 px from the bottom over
 * the home ask bar, else 20 px.
 */
export function dockPlacement(area: Box | null, container: Box, askBarBelow: boolean): CSSProperties {
  if (!area) return { left: 0, right: 0, bottom: askBarBelow ? 92 : 20 };
  return { left: area.left - container.left, width: area.width, bottom: container.bottom - area.top + GAP_PX };
}

/** The last drop area on the page that is laid out and visible. */
export function lastVisibleDropArea(root: ParentNode = document): Element | null {
  const areas = [...root.querySelectorAll(`[${DROP_AREA_ATTRIBUTE}]`)];
  for (let i = areas.length - 1; i >= 0; i--) {
    const area = areas[i]!;
    const box = area.getBoundingClientRect();
    if (box.width > 0 && box.height > 0 && getComputedStyle(area).visibility !== "hidden") return area;
  }
  return null;
}

/** The dock's placement, measured again on resize, scrolling and any change of the page. */
export function useDockPlacement(dock: RefObject<HTMLElement | null>, askBarBelow: boolean): CSSProperties {
  const [style, setStyle] = useState<CSSProperties>(() => dockPlacement(null, { left: 0, top: 0, bottom: 0, width: 0 }, askBarBelow));
  useLayoutEffect(() => {
    let frame = 0;
    const measure = () => {
      frame = 0;
      const container = dock.current?.offsetParent ?? dock.current?.parentElement;
      if (!container) return;
      const area = lastVisibleDropArea();
      const next = dockPlacement(area ? area.getBoundingClientRect() : null, container.getBoundingClientRect(), askBarBelow);
      setStyle((before) => (JSON.stringify(before) === JSON.stringify(next) ? before : next));
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    window.addEventListener("resize", later);
    window.addEventListener("scroll", later, true);
    const changes = new MutationObserver(later);
    changes.observe(document.body, { subtree: true, childList: true, attributes: true });
    return () => {
      if (frame) cancelAnimationFrame(frame);
      window.removeEventListener("resize", later);
      window.removeEventListener("scroll", later, true);
      changes.disconnect();
    };
  }, [dock, askBarBelow]);
  return style;
}
