import { DictationBar } from "../dictation/dictation-bar";

export { DictationBar };
export default DictationBar;
