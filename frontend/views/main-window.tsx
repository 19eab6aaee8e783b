import { FloatingBar } from "../dictation/floating-bar";
import { useWindowStyle } from "../dictation/window-style";

/** The floating bar window's own view: nothing until the bar's style is known. */
export function MainWindowView() {
  const style = useWindowStyle();
  return (
    <div data-view="floating-bar" className="h-screen w-screen bg-transparent">
      {style && <FloatingBar />}
    </div>
  );
}
