import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { getAuthState } from '../lib/commands';
import { PREVIEW_USER } from '../lib/demo';
import { pageEnv } from '../lib/env';
import { SIGNED_OUT } from '../lib/types';
import type { AuthStatus, UserProfile } from '../lib/types';
import { Header } from '../header/Header';
import { Dashboard } from '../dashboard/Dashboard';
import { TabBar } from './TabBar';
import { toTabId } from './tabs';
import type { TabId } from './tabs';
import { ReferralsView } from '../referrals/ReferralsView';
import { SettingsView } from '../settings/SettingsView';
import { SignInScreen } from '../signin/SignInScreen';
import { UpdateOverlay } from '../update/UpdateOverlay';

function ActiveView({ tab }: { tab: TabId }) {
  switch (tab) {
    case 'referrals':
      return <ReferralsView />;
    case 'settings':
      return <SettingsView />;
    default:
      return <Dashboard />;
  }
}

interface FrameProps {
  user: UserProfile | null;
  tab: TabId;
  onTab: (next: string) => void;
  onSignIn?: () => void;
  onSignOut: () => void;
  preview?: boolean;
}

// Header, tab bar and the active view.
const FrameContent = memo(function FrameContent({ user, tab, onTab, onSignIn, onSignOut, preview }: FrameProps) {
  // A view switched to starts at its top, not at the last view's offset.
  const content = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [tab]);
  return (
    <>
      <Header user={user} preview={preview} onSignIn={onSignIn} onSignOut={onSignOut} />
      <TabBar active={tab} onChange={onTab} />
      <main className="vyk-content" ref={content}>
        <ActiveView tab={tab} />
      </main>
    </>
  );
});

const NO_OP = () => {};

export function App({ preview = pageEnv.preview }: { preview?: string | null }) {
  const previewing = typeof preview === 'string' && preview !== '';
  const [tab, setTab] = useState<TabId>(() => toTabId(preview));
  const [auth, setAuth] = useState<AuthStatus | null>(null);
  const [signInRequested, setSignInRequested] = useState(false);
  const [booting, setBooting] = useState(true);

  useEffect(() => {
    let live = true;
    getAuthState().then(
      (answer) => {
        if (!live) return;
        setAuth(answer ?? SIGNED_OUT);
        setBooting(false);
      },
      () => {
        if (!live) return;
        setAuth(SIGNED_OUT);
        setBooting(false);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const changeTab = useCallback((next: string) => setTab(toTabId(next)), []);
  const openSignIn = useCallback(() => setSignInRequested(true), []);
  const signedOut = useCallback(() => setAuth(SIGNED_OUT), []);

  let screen;
  if (previewing) {
    screen = (
      <div className="vyk-app">
        <FrameContent user={PREVIEW_USER} tab={tab} onTab={changeTab} onSignOut={NO_OP} preview />
      </div>
    );
  } else if (booting) {
    screen = <div className="vyk-app vyk-app--bootstrap" />;
  } else if (signInRequested) {
    // The sign-in screen stands alone: the frame, header included, is
    // unmounted while it shows (its polls stop) and mounted afresh, on the
    // tab that was active, once a sign-in succeeds. There is no way back.
    screen = (
      <SignInScreen
        onSignedIn={(status) => {
          setAuth(status);
          setSignInRequested(false);
        }}
      />
    );
  } else {
    screen = (
      <div className="vyk-app">
        <FrameContent
          user={auth?.user ?? null}
          tab={tab}
          onTab={changeTab}
          onSignIn={openSignIn}
          onSignOut={signedOut}
        />
      </div>
    );
  }

  return (
    <>
      {screen}
      {previewing ? null : <UpdateOverlay />}
    </>
  );
}
