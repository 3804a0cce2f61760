object AddressForm: TForm
  object People: TMemoryTable
  end
  object Addresses: TBrevia
    DataSet = People
    Font.Height = -16
    Font.Name = 'Liberation Sans'
    Page.PaperSize = A5
    Page.Values = (
      100.000000
      2100.000000
      100.000000
      1480.000000
      100.000000
      100.000000
      0.000000)
    Units = MM
    object TitleBand: TBVBand
      Size.Values = (
        120.000000
        1280.000000)
      BandType = rbTitle
      object TitleLabel: TBVLabel
        Font.Height = -24
        Font.Style = [fsBold]
        Size.Values = (
          80.000000
          0.000000
          10.000000
          800.000000)
        Caption = 'Addresses'
      end
    end
    object DetailBand: TBVBand
      Size.Values = (
        60.000000
        1280.000000)
      BandType = rbDetail
      object NameText: TBVDBText
        Size.Values = (
          50.000000
          0.000000
          5.000000
          600.000000)
        DataSet = People
        DataField = 'NAME'
      end
      object CityText: TBVDBText
        Size.Values = (
          50.000000
          650.000000
          5.000000
          600.000000)
        DataSet = People
        DataField = 'CITY'
      end
    end
  end
end
