export { OnboardingFlow, default } from "../library/onboarding/onboarding-flow";
