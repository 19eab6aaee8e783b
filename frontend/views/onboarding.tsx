import { PlaceholderView } from "./placeholder-view";

export function OnboardingFlow() {
  return <PlaceholderView name="Setup" />;
}
export default OnboardingFlow;
