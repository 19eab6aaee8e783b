import { FloatingBar } from "../dictation/floating-bar";
import { useDictationHotkey } from "../dictation/hotkey-tracker";
import { useWindowStyle } from "../dictation/window-style";

/** The floating bar window's own view: nothing until the bar's style is known. */
export function MainWindowView() {
  const style = useWindowStyle();
  useDictationHotkey(style === "floating");
  return (
    <div data-view="floating-bar" className="h-screen w-screen bg-transparent">
      {style && <FloatingBar />}
    </div>
  );
}
