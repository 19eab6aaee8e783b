import { render } from "@testing-library/react";
import { StrictMode, useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useReleasedMediaRef } from "./media-release";

function Player({ shown, src }: { shown: boolean; src: string }) {
  const audio = useRef<HTMLAudioElement>(null);
  const ref = useReleasedMediaRef(audio);
  return <div>{shown && (
        <audio ref={ref} src={src} data-testid="player">
          <track kind="captions" />
        </audio>
      )}</div>;
}

const settled = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.restoreAllMocks());

describe("a player's element leaving the page", () => {
  it("lets its player go when it is taken off the page", async () => {
    const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    const view = render(<Player shown src="asset://rec/audio.m4a" />);
    const element = view.getByTestId("player") as HTMLAudioElement;
    view.rerender(<Player shown={false} src="asset://rec/audio.m4a" />);
    await settled();
    expect(element.hasAttribute("src")).toBe(false);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("releases the players of a page that unmounts whole", async () => {
    const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    const view = render(<Player shown src="asset://rec/audio.m4a" />);
    const element = view.getByTestId("player") as HTMLAudioElement;
    view.unmount();
    await settled();
    expect(element.hasAttribute("src")).toBe(false);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("keeps the source of an element that stays, through a development run's second attach and a new source", async () => {
    const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
    const view = render(
      <StrictMode>
        <Player shown src="asset://rec/a.m4a" />
      </StrictMode>,
    );
    await settled();
    const element = view.getByTestId("player") as HTMLAudioElement;
    expect(element.getAttribute("src")).toBe("asset://rec/a.m4a");
    view.rerender(
      <StrictMode>
        <Player shown src="asset://rec/b.m4a" />
      </StrictMode>,
    );
    await settled();
    expect(element.getAttribute("src")).toBe("asset://rec/b.m4a");
    expect(load).not.toHaveBeenCalled();
  });
});
