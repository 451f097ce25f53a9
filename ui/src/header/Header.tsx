import { useState } from 'react';
import { getThermalStatus, logout } from '../lib/commands';
import { usePolling } from '../lib/usePolling';
import type { UserProfile } from '../lib/types';
import { NewsButton } from './NewsDialog';
import { statusLine } from './statusLine';

interface HeaderProps {
  user: UserProfile | null;
  onSignIn?: () => void;
  onSignOut: () => void;
  // The preview frame shows a sample user: signing out must not end the
  // real session behind it.
  preview?: boolean;
}

export function Header({ user, onSignIn, onSignOut, preview = false }: HeaderProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const thermal = usePolling(getThermalStatus, 5000);
  const status = statusLine(thermal.data);

  const signOut = () => {
    const done = () => {
      setMenuOpen(false);
      onSignOut();
    };
    if (preview) {
      done();
      return;
    }
    logout().then(done, done);
  };

  const tier = user?.affiliateTier;
  return (
    <header className="vyk-header">
      <div className="vyk-header__wordmark">
        <div className="vyk-header__mark" aria-hidden="true">
          <span className="vyk-header__mark-bar" />
          <span className="vyk-header__mark-bar" />
          <span className="vyk-header__mark-bar" />
        </div>
        <div className="vyk-header__lockup">
          <div className="vyk-header__names">
            <span className="vyk-header__brand">VYK</span>
            <span className="vyk-header__product">ZELT</span>
          </div>
          <span className="vyk-header__tagline">PC HEALTH</span>
        </div>
      </div>
      <span className="vyk-header__rule" aria-hidden="true" />
      <div className={`vyk-header__status vyk-header__status--${status.modifier}`} title={status.tooltip}>
        <span className="vyk-header__status-dot" />
        <div className="vyk-header__status-text">
          <span className="vyk-header__status-label">{status.label}</span>
          <span className="vyk-header__status-sub">{status.sub}</span>
        </div>
      </div>
      <NewsButton />
      <div className="vyk-header__account">
        {user === null ? (
          <button
            type="button"
            className="vyk-header__signin"
            title="Sign in to your VYK account"
            onClick={() => onSignIn?.()}
          >
            SIGN IN
          </button>
        ) : (
          <>
            <button
              type="button"
              className="vyk-header__account-btn"
              aria-haspopup="menu"
              aria-expanded={menuOpen}
              onClick={() => setMenuOpen((open) => !open)}
            >
              <span className="vyk-header__account-name">{user.displayName.toUpperCase()}</span>
              <span className="vyk-header__account-chevron">▾</span>
            </button>
            {menuOpen && (
              <div className="vyk-header__menu" role="menu">
                <div className="vyk-header__menu-meta">
                  <span className="vyk-header__menu-label">SIGNED IN AS</span>
                  <span className="vyk-header__menu-email">{user.email}</span>
                  {tier ? (
                    <>
                      <span className="vyk-header__menu-label vyk-header__menu-label--tier">AFFILIATE TIER</span>
                      <span className="vyk-header__menu-tier">{tier.toUpperCase()}</span>
                    </>
                  ) : null}
                </div>
                <button type="button" role="menuitem" className="vyk-header__menu-action" onClick={signOut}>
                  SIGN OUT
                </button>
              </div>
            )}
          </>
        )}
      </div>
    </header>
  );
}
