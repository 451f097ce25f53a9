// Slots for screens built in their own work items. Each renders an empty
// container with its block class so the frame around it is complete.
// PLACEHOLDER: the sign-in screen, the referrals and settings views, the
// update overlay and the assistant chat replace these.
import type { AuthStatus } from '../lib/types';

export function SignInScreen(_props: { onSignedIn: (auth: AuthStatus) => void }) {
  return <div className="vyk-login" data-placeholder="sign-in" />;
}

export function ReferralsView() {
  return <div className="vyk-ref" data-placeholder="referrals" />;
}

export function SettingsView() {
  return <div className="vyk-settings" data-placeholder="settings" />;
}

export function UpdateOverlay() {
  return null;
}
