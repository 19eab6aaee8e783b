// The floating bar window's size rules: the page reports the painted area
// and asks for a window that only ever grows, so that the capsule never
// clips while it changes shape.

export const BAR_MARGIN = 12;
export const PAINT_MARGIN = 3;
export const MIN_LONG_AXIS = 320;
export const FLIP_EDGE_DISTANCE = 32;
/** The widest a bar tooltip gets before its words wrap. */
export const TOOLTIP_MAX_WIDTH = 112;

/**
 * The room the window keeps beside the capsule for the buttons' tooltips,
 * which show where it is: left of a vertical bar (whose window stands
 * near the screen's right edge) and above a horizontal one. Without it a
 * tooltip would be cut to the window's width and lie over the next button.
 * The room is see-through and lets the pointer through.
 */
export function tooltipRoom(vertical: boolean): { left: number; top: number } {
  return vertical ? { left: TOOLTIP_MAX_WIDTH + 8, top: 0 } : { left: 0, top: 32 };
}

export interface SizeReport {
  /** The painted area, and where it starts in the window (`left`, `top`). */
  paint: { width: number; height: number; left: number; top: number } | null;
  window: { width: number; height: number } | null;
}

export interface LastReport {
  paintWidth: number;
  paintHeight: number;
  windowWidth: number;
  windowHeight: number;
}

export const NO_REPORT: LastReport = { paintWidth: 0, paintHeight: 0, windowWidth: 0, windowHeight: 0 };

/**
 * What to send for a measured capsule of `width` × `height` CSS pixels:
 * the paint area (capsule plus 3 px each side, whole pixels) unless it is
 * 6 px wide or less, and, when that area changed, a window that only grows.
 */
export function sizeReport(last: LastReport, width: number, height: number, vertical: boolean): { report: SizeReport; next: LastReport } {
  const w = Math.ceil(width + 2 * PAINT_MARGIN);
  const h = Math.ceil(height + 2 * PAINT_MARGIN);
  if (w <= 2 * PAINT_MARGIN) return { report: { paint: null, window: null }, next: last };
  const room = tooltipRoom(vertical);
  const paint = { width: w, height: h, left: BAR_MARGIN + room.left, top: BAR_MARGIN + room.top };
  if (w === last.paintWidth && h === last.paintHeight) return { report: { paint, window: null }, next: last };
  const windowSize = {
    width: Math.max(last.windowWidth, w + 2 * BAR_MARGIN + room.left, vertical ? 0 : MIN_LONG_AXIS),
    height: Math.max(last.windowHeight, h + 2 * BAR_MARGIN + room.top, vertical ? MIN_LONG_AXIS : 0),
  };
  return {
    report: { paint, window: windowSize },
    next: { paintWidth: w, paintHeight: h, windowWidth: windowSize.width, windowHeight: windowSize.height },
  };
}

/** Where the window goes after an orientation flip, within the screen's available area: the capsule at its right edge, centred. */
export function placeAfterFlip(
  area: { left: number; top: number; width: number; height: number },
  paint: { width: number; height: number; left?: number; top?: number },
): { x: number; y: number } {
  return {
    x: Math.max(area.left, area.left + area.width - FLIP_EDGE_DISTANCE - paint.width - (paint.left ?? BAR_MARGIN)),
    y: Math.max(area.top, area.top + (area.height - paint.height) / 2 - (paint.top ?? BAR_MARGIN)),
  };
}

/** "m:ss", or "h:mm:ss" from one hour. */
export function formatElapsed(totalSeconds: number): string {
  const s = Math.max(0, Math.floor(totalSeconds));
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const seconds = String(s % 60).padStart(2, "0");
  if (hours > 0) return `${hours}:${String(minutes).padStart(2, "0")}:${seconds}`;
  return `${minutes}:${seconds}`;
}

/** How often the bar's meter may draw. */
export const METER_FRAME_MS = 250;

// Each meter's level scale and the height its bars reach at full scale.
const METER_SCALES = {
  compact: { gain: 15, pixels: 9 },
  canvas: { gain: 15, pixels: 14 },
  dictation: { gain: 18, pixels: 18 },
} as const;

/** `level` moved to the nearest level whose bar height is a whole number of pixels on the `kind` meter. */
export function meterStep(kind: keyof typeof METER_SCALES, level: number): number {
  const { gain, pixels } = METER_SCALES[kind];
  const fraction = Math.min(1, Math.max(0, level) * gain);
  return Math.round(fraction * pixels) / pixels / gain;
}

/** Height of one bar of the compact meter, in px. */
export function compactMeterHeight(level: number): number {
  return Math.max(2, Math.min(1, level * 15) * 9);
}

/** Weights of the dictation meter's `n` bars. */
export function dictationMeterWeights(n: number): number[] {
  if (n === 11) return [0.3, 0.44, 0.58, 0.72, 0.86, 1, 0.86, 0.72, 0.58, 0.44, 0.3];
  const c = (n - 1) / 2;
  return Array.from({ length: n }, (_, i) => 0.3 + 0.7 * (1 - Math.abs(i - c) / (c + 0.5)));
}

export function dictationMeterHeight(level: number, weight: number): number {
  return Math.max(2, Math.min(1, level * 18) * 18 * weight);
}
