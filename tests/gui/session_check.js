// Signs in through the page's bridge, or reads the account state, for the
// desktop test's restart check (test builds inject it when
// VYK_TEST_PAGE_SCRIPT names it). The test prepends
// `const E2E_SCENARIO = "sign-in";` or `"auth-state"`; the outcome shows in
// the program's log as "FRONTEND: e2e: auth {isLoggedIn} {user id}".
(() => {
  const bridge = window.__VYK_BRIDGE__;
  if (!bridge || window.__vykSessionCheck) return;
  window.__vykSessionCheck = true;
  const report = (message) =>
    bridge.invoke('report_frontend_error', { message: `e2e: ${message}`, detail: '' }).catch(() => {});
  (async () => {
    try {
      const status =
        E2E_SCENARIO === 'sign-in'
          ? await bridge.invoke('login', { email: 'demo@vyk-zelt.example', password: 'orvan-demo' })
          : await bridge.invoke('get_auth_state');
      await report(`auth ${status.isLoggedIn} ${status.user ? status.user.id : 'none'}`);
    } catch (error) {
      await report(`auth error ${error}`);
    }
  })();
})();
