// A list box of fixed-height rows that draws only the rows near the visible
// part, so thousands of conversations cost a screenful of drawing. The list
// box keeps the focus and points at its active row; rows are not tab stops.

import type { ComponentChildren, VNode } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Header } from "../records";
import { headerKey } from "./headerKey";
import { offsetShowing, rowHeight, visibleRange } from "./visibleRange";

interface VirtualMessageListProps {
  items: readonly Header[];
  render(item: Header, index: number): VNode;
  empty: ComponentChildren;
  onSelect(item: Header): void;
}

interface Viewport {
  top: number;
  height: number;
}

const unmeasuredHeight = 600;

export function VirtualMessageList({ items, render, empty, onSelect }: VirtualMessageListProps) {
  const box = useRef<HTMLDivElement>(null);
  const [viewport, setViewportState] = useState<Viewport>({ top: 0, height: unmeasuredHeight });
  const [active, setActiveState] = useState(0);
  // Keys may come faster than the list redraws: each one works from what
  // the one before left, not from the last drawing.
  const now = useRef({ viewport, active });
  const setViewport = (change: Partial<Viewport>) => {
    now.current.viewport = { ...now.current.viewport, ...change };
    setViewportState(now.current.viewport);
  };
  const setActive = (index: number) => {
    now.current.active = index;
    setActiveState(index);
  };
  const count = items.length;

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setViewport({ height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // New mail at the top (a new first item) starts the list over; a longer
  // list with the same first item keeps its place.
  const firstKey = count > 0 ? headerKey(items[0]) : null;
  useEffect(() => {
    if (box.current) box.current.scrollTop = 0;
    setViewport({ top: 0 });
    setActive(0);
  }, [firstKey]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (count === 0) return;
    const { active: current, viewport: shown } = now.current;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      const next = Math.min(count - 1, Math.max(0, current + step));
      setActive(next);
      const top = offsetShowing(next, shown.top, shown.height);
      if (top !== shown.top) {
        if (box.current) box.current.scrollTop = top;
        setViewport({ top });
      }
    } else if (event.key === "Enter") {
      event.preventDefault();
      onSelect(items[Math.min(current, count - 1)]);
    }
  };

  const { start, end } = visibleRange(count, viewport.top, viewport.height);
  const shownActive = Math.min(active, count - 1);
  const activeDrawn = count > 0 && active >= start && active < end;

  const rows: VNode[] = [];
  for (let index = start; index < end; index++) {
    rows.push(
      <div
        key={headerKey(items[index])}
        id={`mail-option-${index}`}
        class="virtualrow"
        role="option"
        aria-selected={index === active}
        aria-posinset={index + 1}
        aria-setsize={count}
        onClick={() => setActive(index)}
      >
        {render(items[index], index)}
      </div>,
    );
  }

  return (
    <div
      ref={box}
      class="virtuallist"
      role="listbox"
      aria-label="Messages"
      tabIndex={0}
      aria-activedescendant={activeDrawn ? `mail-option-${shownActive}` : undefined}
      onScroll={(event) => setViewport({ top: (event.currentTarget as HTMLDivElement).scrollTop })}
      onKeyDown={onKeyDown}
    >
      {count === 0 ? (
        empty
      ) : (
        <>
          <div class="spacer" aria-hidden="true" style={{ height: `${start * rowHeight}px` }} />
          {rows}
          <div class="spacer" aria-hidden="true" style={{ height: `${(count - end) * rowHeight}px` }} />
        </>
      )}
    </div>
  );
}
