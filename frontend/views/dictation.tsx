import { PlaceholderView } from "./placeholder-view";

export function DictationBar() {
  return <PlaceholderView name="Dictation" transparent />;
}
export default DictationBar;
