import { useRef, useState } from 'react';
import type { FormEvent } from 'react';
import { getVersion, login, requestPasswordReset } from '../lib/commands';
import { SHELL_NAME, SITE_HOST, SITE_URL } from '../lib/env';
import { errorText } from '../lib/errorText';
import { shortText } from '../lib/shortText';
import type { AuthStatus } from '../lib/types';
import { usePolling } from '../lib/usePolling';

// Whether the submit button may be pressed: both fields hold something
// (spaces count) and no sign-in runs.
export function canSubmit(email: string, password: string, submitting: boolean): boolean {
  return !submitting && email !== '' && password !== '';
}

interface SignInProps {
  onSignedIn: (auth: AuthStatus) => void;
}

export function SignInScreen({ onSignedIn }: SignInProps) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [resetRequested, setResetRequested] = useState(false);
  const [resetSending, setResetSending] = useState(false);
  const version = usePolling(getVersion, 60000);
  const attempt = useRef(0);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit(email, password, submitting)) return;
    setError(null);
    setSubmitting(true);
    attempt.current += 1;
    login(email, password).then(
      (status) => onSignedIn(status),
      (err: unknown) => {
        setError(shortText(errorText(err)));
        setSubmitting(false);
      },
    );
  };

  const forgot = () => {
    if (email === '') {
      setError('Enter your email address first, then tap Forgot password.');
      return;
    }
    setResetSending(true);
    setError(null);
    requestPasswordReset(email)
      .catch(() => null)
      .then(() => {
        setResetSending(false);
        setResetRequested(true);
      });
  };

  const createAccount = () => {
    window.open(`${SITE_URL}/signup`, '_blank', 'noopener,noreferrer');
  };

  return (
    <div className="vyk-login">
      <div className="vyk-login__shell">
        <div className="vyk-login__brand">
          <div className="vyk-login__brand-row">
            <span className="vyk-login__brand-vyk">VYK</span>
            <span className="vyk-login__brand-zelt">ZELT</span>
          </div>
          <div className="vyk-eyebrow">SIGN IN TO YOUR VYK ACCOUNT</div>
        </div>
        <form className="vyk-login__form" onSubmit={submit}>
          <div className="vyk-login__field">
            <label className="vyk-eyebrow" htmlFor="email">
              EMAIL
            </label>
            <input
              id="email"
              className="vyk-login__input"
              type="email"
              autoComplete="email"
              autoFocus
              required
              disabled={submitting}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </div>
          <div className="vyk-login__field">
            <label className="vyk-eyebrow" htmlFor="password">
              PASSWORD
            </label>
            <input
              id="password"
              className="vyk-login__input"
              type="password"
              autoComplete="current-password"
              required
              disabled={submitting}
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </div>
          {/* The error and the reset note appear in a place kept for them,
              so no control moves under the pointer when they do. */}
          <div className="vyk-login__notes">
            {error !== null ? (
              <div key={attempt.current} className="vyk-login__error vyk-mono" role="alert">
                {error}
              </div>
            ) : null}
            {resetRequested ? (
              <p className="vyk-login__note">
                If that address has an account, a reset link is on its way. It works for one hour. Check your spam
                folder if it does not arrive.
              </p>
            ) : null}
          </div>
          <button type="submit" className="vyk-login__submit" disabled={!canSubmit(email, password, submitting)}>
            {submitting ? 'SIGNING IN…' : 'SIGN IN'}
          </button>
          <button type="button" className="vyk-login__forgot" disabled={submitting || resetSending} onClick={forgot}>
            {resetSending ? 'Sending…' : 'Forgot password?'}
          </button>
        </form>
        <div className="vyk-login__divider" />
        <div className="vyk-login__alt">
          <span className="vyk-login__alt-text">No account yet?</span>
          <button type="button" className="vyk-login__alt-link" disabled={submitting} onClick={createAccount}>
            CREATE ONE AT {SITE_HOST.toUpperCase()} →
          </button>
        </div>
        <footer className="vyk-login__footer">
          <span className="vyk-eyebrow">VYK ZELT</span>
          <span className="vyk-login__footer-version">
            v{version.data ?? '—'} · powered by {SHELL_NAME}
          </span>
        </footer>
      </div>
    </div>
  );
}
