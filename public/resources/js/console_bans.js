// The console's ban pages: chat bans from the GM area (<body data-console="silence">) and from the
// console (data-console="gamesilence"), and hero comments with their bans
// (data-console="herocomment"). Every ban goes through a confirmation step that names the server,
// the player and the ban type; the answer's msg is shown as it comes.
(function (global) {
  'use strict';
  var el = Admin.el;
  var C = global.Console;

  var SILENCE_COLUMNS = [
    { key: 'uid', label: '玩家UID' }, { key: 'serverName', label: '区服' },
    { key: 'stype', label: '禁言类型' }, { key: 'cmd', label: '命令' },
    { key: 'updateuser', label: '操作人' }, { key: 'updatetime', label: '时间' }
  ];

  // A ban form: the server picker, the player and the ban type, a button that opens the
  // confirmation. spec: {title, server: value of a picker row, keys: {server, player, type}, path}.
  function banPage(spec) {
    return function (root) {
      root.appendChild(el('h2', { text: spec.title }));
      var server = C.serverSelect('silence-server', spec.server);
      var f = C.formWithServer(server, '区服', [
        { key: 'player', label: '玩家UID' },
        { key: 'type', label: '禁言类型', hint: '游戏服定义的禁言类型' }
      ]);
      var send = el('button', { type: 'button', class: 'btn primary', id: 'btn-silence', text: '禁言' });
      root.appendChild(el('div', { class: 'mail-form' }, [f.node, el('p', null, send)]));
      // The ban log, written by both chat-ban pages.
      var reload = C.logList(root, { title: '禁言记录', id: 'silence', columns: SILENCE_COLUMNS, path: '/system/gm/getsilencelist' });

      send.addEventListener('click', function () {
        var v = f.read();
        var values = {};
        values[spec.keys.server] = server.value === '' && spec.none !== undefined ? spec.none : server.value;
        values[spec.keys.player] = v.player;
        values[spec.keys.type] = v.type;
        C.confirmSend('确认禁言', [['区服', C.chosen(server)], ['玩家UID', v.player], ['禁言类型', v.type]], '确定禁言', function () {
          return Admin.call(spec.path, values).then(function (r) { C.say(r); reload(); });
        });
      });
    };
  }

  // ---- hero comments -----------------------------------------------------------------------------

  var COMMENT_COLUMNS = [
    { key: 'serverId', label: '游戏服ID' }, { key: 'heroId', label: '英雄ID' },
    { key: 'uid', label: '玩家UID' }, { key: 'uName', label: '玩家名' },
    { key: 'content', label: '评论' }, { key: 'likes', label: '点赞' }, { key: 'time', label: '时间' }
  ];
  var COMMENT_LOG_COLUMNS = [
    { key: 'uid', label: '玩家UID' }, { key: 'serverId', label: '游戏服ID' },
    { key: 'serverName', label: '区服' }, { key: 'type', label: '禁言类型' }, { key: 'cmd', label: '命令' },
    { key: 'updateuser', label: '操作人' }, { key: 'updatetime', label: '时间' }
  ];

  function heroCommentPage(root) {
    root.appendChild(el('h2', { text: '英雄评论' }));

    // The ban of a player's comments on one server; type 1 also removes them there.
    var server = C.serverSelect('comment-server', function (s) { return s.serverid; });
    var f = C.formWithServer(server, '区服', [
      { key: 'uid', label: '玩家UID' },
      { key: 'stype', label: '禁言类型', hint: '1：禁言并删除该玩家在本服的评论' }
    ]);
    var ban = el('button', { type: 'button', class: 'btn primary', id: 'btn-comment-ban', text: '评论禁言' });
    root.appendChild(el('div', { class: 'mail-form' }, [f.node, el('p', null, ban)]));

    var filters = {
      uid: el('input', { id: 'filter-uid', type: 'text', placeholder: '玩家UID' }),
      heroId: el('input', { id: 'filter-heroId', type: 'text', placeholder: '英雄ID' })
    };
    var bar = el('form', { class: 'filter-bar', id: 'comment-filter' }, [
      el('label', { for: 'filter-uid', text: '玩家UID' }), filters.uid,
      el('label', { for: 'filter-heroId', text: '英雄ID' }), filters.heroId,
      el('button', { type: 'submit', class: 'btn primary', id: 'btn-search', text: '查询' })
    ]);
    bar.addEventListener('submit', function (ev) { ev.preventDefault(); pager.page = 1; load(); });
    root.appendChild(el('h3', { text: '评论' }));
    root.appendChild(bar);
    var t = C.table('comment-grid', COMMENT_COLUMNS, false);
    root.appendChild(t.node);
    var pager = new C.Pager('comment-pager', load);
    root.appendChild(pager.node);
    var loadLogs = C.logList(root, { title: '评论禁言记录', id: 'comment-log', columns: COMMENT_LOG_COLUMNS, path: '/system/gm/herocommentloglist' });

    // A row's player and server go into the ban form.
    function pick(row) {
      document.getElementById('field-uid').value = row.uid;
      server.value = row.serverId;
      document.getElementById('field-stype').focus();
    }

    function load() {
      var v = { page: pager.page, rows: pager.rows };
      Object.keys(filters).forEach(function (k) { if (filters[k].value.trim() !== '') v[k] = filters[k].value.trim(); });
      return Admin.call('/system/gm/herocommentlist', v).then(function (r) {
        if (r.code !== 0) { C.say(r, '加载失败'); return; }
        var data = r.data || {};
        C.fill(t, COMMENT_COLUMNS, data.rows || [], false, [{ label: '禁言', run: pick }]);
        pager.render(data.total || 0);
      });
    }

    ban.addEventListener('click', function () {
      var v = f.read();
      var facts = [['区服', C.chosen(server)], ['玩家UID', v.uid], ['禁言类型', v.stype]];
      if (v.stype === '1') facts.push(['评论', '该玩家在本服的评论将被删除']);
      C.confirmSend('确认评论禁言', facts, '确定禁言', function () {
        return Admin.call('/system/gm/setsilenceherocomment', { serverId: server.value, uid: v.uid, stype: v.stype })
          .then(function (r) { C.say(r); load(); loadLogs(); });
      });
    });

    load();
  }

  C.pages.silence = banPage({
    title: '聊天禁言', server: function (s) { return s.id; },
    keys: { server: 'serverid', player: 'userid', type: 'stype' }, path: '/system/gm/setsilence'
  });
  // The console's ban names its server by the game's server id; "undefined" stands for none chosen.
  C.pages.gamesilence = banPage({
    title: '玩家禁言', server: function (s) { return s.serverid; }, none: 'undefined',
    keys: { server: 'serverId', player: 'id', type: 'type' }, path: '/system/game/setsilence'
  });
  C.pages.herocomment = heroCommentPage;
})(window);
