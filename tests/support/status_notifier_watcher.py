'''A stand-in for the panel's org.kde.StatusNotifierWatcher: keeps the items registered with
it and says so with its signals, and has a host registered from the start.'''

import dbus

BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.items = []
    mock.AddMethods(MAIN_IFACE, [
        ('RegisterStatusNotifierItem', 's', '', '''service = args[0]
if service not in self.items:
    self.items.append(service)
self.EmitSignal('org.kde.StatusNotifierWatcher', 'StatusNotifierItemRegistered', 's', [service])
self.UpdateProperties('org.kde.StatusNotifierWatcher', {'RegisteredStatusNotifierItems': dbus.Array(self.items, signature='s')})
'''),
        ('RegisterStatusNotifierHost', 's', '', 'self.EmitSignal("org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered", "", [])'),
    ])
    mock.AddProperties(MAIN_IFACE, {
        'RegisteredStatusNotifierItems': dbus.Array([], signature='s'),
        'IsStatusNotifierHostRegistered': True,
        'ProtocolVersion': dbus.Int32(0),
    })
