// The camera preview window ("camera-preview"): the user's camera in a
// circle floating over the screen while a screen recording with a camera
// overlay is prepared or running. The circle drags the window within the
// monitor's work area; "Mirror" flips the picture and the saved overlay.

import { FlipHorizontal2, VideoOff } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../shell/bridge";
import { cameraFailureWords } from "./camera-failure";
import { useListen } from "../../shell/listeners";
import { readFlag, writeFlag } from "../../shell/storage";
import { currentMonitor, outerPosition, scaleFactor, setWindowPosition, showWindow, type MonitorInfo, type ScreenPoint } from "../../shell/window-shell";
import { cn } from "../../ui/cn";
import { MIRROR_KEY } from "./screen-recording";

export const CIRCLE = 168;
export const MARGIN = 16;
export const WINDOW_SIZE = CIRCLE + 2 * MARGIN;

/**
 * Where the window goes for a pointer moved by (dx, dy) logical units from
 * where the drag began: physical pixels, kept whole inside the work area.
 */
export function dragPosition(start: ScreenPoint, dx: number, dy: number, scale: number, workArea: MonitorInfo["workArea"] | null): ScreenPoint {
  let x = start.x + dx * scale;
  let y = start.y + dy * scale;
  if (workArea) {
    const size = WINDOW_SIZE * scale;
    x = Math.min(Math.max(x, workArea.x), workArea.x + workArea.width - size);
    y = Math.min(Math.max(y, workArea.y), workArea.y + workArea.height - size);
  }
  return { x: Math.round(x), y: Math.round(y) };
}

interface Drag {
  pointer: number;
  screenX: number;
  screenY: number;
  start: ScreenPoint;
  scale: number;
  workArea: MonitorInfo["workArea"] | null;
}

export function CameraPreviewWindow() {
  const video = useRef<HTMLVideoElement>(null);
  const [playing, setPlaying] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [mirrored, setMirrored] = useState(() => readFlag(MIRROR_KEY, true));
  const [hovered, setHovered] = useState(false);
  const drag = useRef<Drag | null>(null);

  useEffect(() => {
    document.documentElement.style.background = "transparent";
    document.body.style.background = "transparent";
    document.body.style.overflow = "hidden";
    let live = true;
    let stream: MediaStream | null = null;
    const media = navigator.mediaDevices;
    if (!media?.getUserMedia) {
      setFailure("Camera preview is unavailable in this window.");
      showWindow().catch(() => {});
      return;
    }
    media
      .getUserMedia({ video: { facingMode: "user", width: { ideal: 1280 }, height: { ideal: 720 } }, audio: false })
      .then(async (s) => {
        if (!live) {
          s.getTracks().forEach((t) => t.stop());
          return;
        }
        stream = s;
        if (video.current) {
          video.current.srcObject = s;
          await video.current.play().catch(() => {});
        }
        setPlaying(true);
        showWindow().catch(() => {});
      })
      .catch((error) => {
        if (!live) return;
        console.warn("[CameraPreview] The camera request failed:", errorText(error));
        setFailure(cameraFailureWords(error));
        showWindow().catch(() => {});
      });
    return () => {
      live = false;
      stream?.getTracks().forEach((t) => t.stop());
    };
  }, []);

  const reread = useCallback(() => setMirrored(readFlag(MIRROR_KEY, true)), []);
  useEffect(() => {
    window.addEventListener("storage", reread);
    window.addEventListener("focus", reread);
    return () => {
      window.removeEventListener("storage", reread);
      window.removeEventListener("focus", reread);
    };
  }, [reread]);
  useListen<boolean>("camera-cursor", ({ payload }) => setHovered(payload === true), "CameraPreview");

  const onPointerDown = async (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const pointer = e.pointerId;
    const screenX = e.screenX;
    const screenY = e.screenY;
    e.currentTarget.setPointerCapture?.(pointer);
    try {
      const [start, scale, monitor] = await Promise.all([outerPosition(), scaleFactor(), currentMonitor().catch(() => null)]);
      drag.current = { pointer, screenX, screenY, start, scale: scale || 1, workArea: monitor?.workArea ?? null };
    } catch {
      drag.current = null;
    }
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    const next = dragPosition(d.start, e.screenX - d.screenX, e.screenY - d.screenY, d.scale, d.workArea);
    setWindowPosition(next.x, next.y, "physical").catch(() => {});
  };
  const endDrag = (e: React.PointerEvent) => {
    if (drag.current?.pointer === e.pointerId) drag.current = null;
  };

  const toggleMirror = () => {
    const next = !mirrored;
    writeFlag(MIRROR_KEY, next);
    setMirrored(next);
  };

  return (
    <div data-view="CameraPreviewWindow" className="pointer-events-none relative" style={{ width: WINDOW_SIZE, height: WINDOW_SIZE }} onPointerEnter={() => setHovered(true)} onPointerLeave={() => setHovered(false)}>
      <div
        data-testid="camera-circle"
        onPointerDown={(e) => void onPointerDown(e)}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        className="pointer-events-auto absolute cursor-grab overflow-hidden rounded-full bg-[#111] shadow-[0_8px_24px_rgba(0,0,0,0.45)]"
        style={{ left: MARGIN, top: MARGIN, width: CIRCLE, height: CIRCLE }}
      >
        <video
          ref={video}
          muted
          playsInline
          className={cn("size-full object-cover transition-opacity duration-200", playing ? "opacity-100" : "opacity-0", mirrored && "-scale-x-100")}
        />
        {failure && (
          <div className="absolute inset-0 flex flex-col items-center justify-center gap-1 px-4 text-center text-white">
            <VideoOff aria-hidden className="size-5 opacity-80" />
            <span className="text-[12px] font-semibold">Camera preview unavailable</span>
            <span className="text-[10px] leading-tight opacity-80">{failure}</span>
          </div>
        )}
      </div>
      <button
        type="button"
        aria-label="Mirror"
        onClick={toggleMirror}
        className={cn("absolute inline-flex size-8 -translate-x-1/2 items-center justify-center rounded-full bg-black/60 text-white transition-opacity", hovered ? "pointer-events-auto opacity-100" : "pointer-events-none opacity-0")}
        style={{ left: WINDOW_SIZE / 2, top: MARGIN + CIRCLE - 8 - 32 }}
      >
        <FlipHorizontal2 aria-hidden className="size-4" />
      </button>
    </div>
  );
}

export default CameraPreviewWindow;
