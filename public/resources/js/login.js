// The sign-in page: posts the name and password to the sign-in path and keeps the token it answers.
(function () {
  'use strict';
  var form = document.getElementById('login-form');
  var msg = document.getElementById('login-msg');
  form.addEventListener('submit', function (ev) {
    ev.preventDefault();
    msg.textContent = '';
    var username = document.getElementById('username').value.trim();
    var passwd = document.getElementById('passwd').value;
    if (!username || !passwd) { msg.textContent = '请输入用户名和密码'; return; }
    var button = document.getElementById('login-submit');
    button.disabled = true;
    Admin.call('/login/submit', { username: username, passwd: passwd }, { noToken: true, keepOn401: true })
      .then(function (r) {
        button.disabled = false;
        if (r.code === 0 && r.data && r.data.token) {
          Admin.setToken(r.data.token, username);
          window.location.href = Admin.basePath() + '/main.html';
        } else {
          msg.textContent = r.msg || '登录失败';
        }
      });
  });
})();
